// A label whose lines flow into a second column when it is given less height than they need.
#include "app/ColumnFlowLabel.h"

#include <gtest/gtest.h>

namespace {
QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}
} // namespace

TEST(ColumnFlowLabel, SplitsItsLinesIntoColumnsOfEqualHeightTopToBottom)
{
    struct Case
    {
        int lines;
        int columns;
        QList<int> perColumn;
    };
    // Lines fill each column top to bottom, ceil(lines/columns) at a time: 7 lines in 3 columns
    // gives 3, 3 and the last 1. A single line in 2 columns yields one column, not an empty second
    // one.
    const Case cases[] = {
        {22, 1, {22}}, {22, 2, {11, 11}}, {5, 2, {3, 2}}, {1, 2, {1}}, {7, 3, {3, 3, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines in " << c.columns << " columns");
        ColumnFlowLabel label(c.columns);
        label.setText(numberedLines(c.lines));
        const QStringList texts = label.column_texts(c.columns);
        QList<int> counts;
        for (const QString &t : texts)
            counts << int(t.count(QLatin1Char('\n')) + 1);
        EXPECT_EQ(counts, c.perColumn);
        // Joining the column texts must give back the input exactly, which rules out lines being
        // dropped, doubled or reordered at column boundaries.
        EXPECT_EQ(texts.join(QLatin1Char('\n')), numberedLines(c.lines)); // nothing lost, in order
        EXPECT_EQ(label.text(), numberedLines(c.lines));                  // the text as set
    }
    ColumnFlowLabel empty(2);
    // No text means no columns at all, not one empty column.
    EXPECT_TRUE(empty.column_texts(2).isEmpty());
}

TEST(ColumnFlowLabel, FlowsIntoTheSecondColumnOnlyWhenOneColumnDoesNotFit)
{
    ColumnFlowLabel label(2);
    label.setStyleSheet(QStringLiteral("border: 1px solid black"));
    label.setText(numberedLines(22));
    const QSize oneColumn = label.sizeHint();
    const QSize twoColumns = label.minimumSizeHint();
    // The two-column size must be under two thirds of the one-column height and over one and a
    // half times its width, even with the 1px border counted.
    EXPECT_LT(twoColumns.height(), oneColumn.height() * 2 / 3);
    EXPECT_GT(twoColumns.width(), oneColumn.width() * 3 / 2);

    label.resize(oneColumn);
    EXPECT_EQ(label.columns_shown(), 1);
    // One pixel short of the one-column height already forces the second column.
    label.resize(twoColumns.width(), oneColumn.height() - 1);
    EXPECT_EQ(label.columns_shown(), 2);
    label.resize(twoColumns);
    EXPECT_EQ(label.columns_shown(), 2);
    // The column count never goes past the number given to the constructor, even when the height
    // cannot hold half the lines.
    label.resize(twoColumns.width(), twoColumns.height() / 2); // too short even so: still two
    EXPECT_EQ(label.columns_shown(), 2);
    EXPECT_FALSE(label.grab().isNull());
}
