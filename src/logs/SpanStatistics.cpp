#include "SpanStatistics.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace {

// Least squares on [x 1] without holding the whole matrix: the rows come in blocks, each block is
// reduced together with the triangle R and the right-hand side Q^T y of the rows before it. The
// normal equations of the reduced 2 x 2 problem are those of the full one, so its minimum-norm
// solution (a complete orthogonal decomposition) is the full problem's.
class LineLeastSquares
{
public:
    LineLeastSquares()
        : m_rows(2 + BLOCK, 2)
        , m_rhs(2 + BLOCK)
    {
        m_rows.topRows(2).setZero();
        m_rhs.head(2).setZero();
    }

    void add(double x, double y)
    {
        if (m_count == BLOCK)
            reduce();
        m_rows(2 + m_count, 0) = x;
        m_rows(2 + m_count, 1) = 1.0;
        m_rhs(2 + m_count) = y;
        ++m_count;
    }

    LineFit solve()
    {
        reduce();
        const Eigen::Matrix2d r = m_rows.topRows(2);
        const Eigen::Vector2d c = m_rhs.head(2);
        const Eigen::Vector2d z = r.completeOrthogonalDecomposition().solve(c);
        return {z(0), z(1)};
    }

private:
    static constexpr Eigen::Index BLOCK = 1024;

    void reduce()
    {
        if (m_count == 0)
            return;
        const Eigen::Index n = 2 + m_count;
        Eigen::HouseholderQR<Eigen::MatrixX2d> qr(m_rows.topRows(n));
        const Eigen::VectorXd qtb = qr.householderQ().adjoint() * m_rhs.head(n);
        m_rows.topRows(2) = qr.matrixQR().topRows(2).triangularView<Eigen::Upper>();
        m_rhs.head(2) = qtb.head(2);
        m_count = 0;
    }

    Eigen::MatrixX2d m_rows; // rows 0-1: R so far; then the block being filled
    Eigen::VectorXd m_rhs;
    Eigen::Index m_count = 0;
};

// The first index in [first, x.size) whose value does not satisfy `before` (values ascending).
template <typename Before>
std::size_t partition_point(const StridedValues &x, std::size_t first, Before before)
{
    std::size_t count = x.size - first;
    while (count > 0) {
        const std::size_t half = count / 2;
        if (before(x[first + half])) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

} // namespace

LineFit fit_line(std::span<const double> x, std::span<const double> y)
{
    LineLeastSquares lsq;
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i)
        lsq.add(x[i], y[i]);
    return lsq.solve();
}

std::optional<SpanStatistics> span_statistics(StridedValues x, StridedValues y, double xmin, double xmax)
{
    if (xmin > xmax)
        std::swap(xmin, xmax);
    const std::size_t n = std::min(x.size, y.size);
    x.size = n;
    y.size = n;

    SpanStatistics stats;
    LineLeastSquares lsq;
    double sum = 0.0;
    std::size_t numbers = 0;
    auto take = [&](std::size_t i) {
        if (stats.count == 0)
            stats.first = i;
        stats.last = i;
        ++stats.count;
        const double yi = y[i];
        lsq.add(x[i], yi);
        if (!std::isnan(yi)) {
            sum += yi;
            ++numbers;
        }
    };

    if (ascending(x)) {
        const std::size_t begin = partition_point(x, 0, [xmin](double v) { return v < xmin; });
        const std::size_t end = partition_point(x, begin, [xmax](double v) { return v <= xmax; });
        for (std::size_t i = begin; i < end; ++i)
            take(i);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const double xi = x[i];
            if (xi >= xmin && xi <= xmax)
                take(i);
        }
    }
    if (stats.count < 2)
        return std::nullopt;

    stats.mean = numbers > 0 ? sum / double(numbers) : std::numeric_limits<double>::quiet_NaN();
    stats.fit = lsq.solve();
    stats.height = std::fmax(y[stats.first], y[stats.last]);
    return stats;
}

QString span_statistics_text(double mean, double slope, const QString &unit)
{
    return QStringLiteral("x") + QChar(0x0304) + QLatin1Char('=') + QString::asprintf("%.3f", mean) + unit
           + QLatin1Char('\n') + QStringLiteral("m=") + QString::asprintf("%.2f", slope) + QLatin1Char(' ') + unit
           + QStringLiteral("/s");
}
