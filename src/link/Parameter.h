#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

// One device parameter, a row of parameter_mappings.csv. Immutable once made; equal exactly when
// all fourteen fields are equal, and hashed over all of them, so it can key a map.
class Parameter
{
public:
    Parameter() = default;
    Parameter(QString internal_name, QString external_name, QString internal_unit, QString external_unit,
              bool show_in_front_page, QString tool_tip, bool show_in_config_page, bool is_optioned,
              bool is_ranged, qint64 minimum, qint64 maximum, QString limiting_param, QString data_type,
              qint64 config_index);

    const QString &internal_name() const { return m_internal_name; }
    const QString &external_name() const { return m_external_name; }
    const QString &internal_unit() const { return m_internal_unit; }
    const QString &external_unit() const { return m_external_unit; }
    bool show_in_front_page() const { return m_show_in_front_page; }
    const QString &tool_tip() const { return m_tool_tip; }
    bool show_in_config_page() const { return m_show_in_config_page; }
    bool is_optioned() const { return m_is_optioned; }
    bool is_ranged() const { return m_is_ranged; }
    qint64 minimum() const { return m_minimum; }
    qint64 maximum() const { return m_maximum; }
    const QString &limiting_param() const { return m_limiting_param; }
    const QString &data_type() const { return m_data_type; }
    qint64 config_index() const { return m_config_index; }

    bool operator==(const Parameter &other) const = default;

private:
    QString m_internal_name;
    QString m_external_name;
    QString m_internal_unit;
    QString m_external_unit;
    bool m_show_in_front_page = false;
    QString m_tool_tip;
    bool m_show_in_config_page = false;
    bool m_is_optioned = false;
    bool m_is_ranged = false;
    qint64 m_minimum = -1;
    qint64 m_maximum = -1;
    QString m_limiting_param;
    QString m_data_type;
    qint64 m_config_index = -1;
};

size_t qHash(const Parameter &p, size_t seed = 0) noexcept;

template <>
struct std::hash<Parameter>
{
    size_t operator()(const Parameter &p) const noexcept { return qHash(p); }
};

Q_DECLARE_METATYPE(Parameter)
