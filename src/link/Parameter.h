#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

// One device parameter, a row of parameter_mappings.csv. Immutable once made; equal exactly when
// all fourteen fields are equal, and hashed over all of them, so it can key a map. It is made from
// its named fields, those left out keeping their defaults:
//     Parameter({.internal_name = "gyro_ODR", .data_type = "uint16", .config_index = 4})
// The code that the data type travels as in the configuration frames is looked up once, when the
// parameter is made.
class Parameter
{
public:
    // The fields in the order of a row's cells. Each has an initializer, so that a designated
    // initialiser may leave any of them out.
    struct Fields
    {
        QString internal_name{};
        QString external_name{};
        QString internal_unit{};
        QString external_unit{};
        bool show_in_front_page = false;
        QString tool_tip{};
        bool show_in_config_page = false;
        bool is_optioned = false;
        bool is_ranged = false;
        qint64 minimum = -1;
        qint64 maximum = -1;
        QString limiting_param{};
        QString data_type{};
        qint64 config_index = -1;

        bool operator==(const Fields &other) const = default;
    };

    Parameter() = default;
    explicit Parameter(Fields fields);

    const QString &internal_name() const { return m_fields.internal_name; }
    const QString &external_name() const { return m_fields.external_name; }
    const QString &internal_unit() const { return m_fields.internal_unit; }
    const QString &external_unit() const { return m_fields.external_unit; }
    bool show_in_front_page() const { return m_fields.show_in_front_page; }
    const QString &tool_tip() const { return m_fields.tool_tip; }
    bool show_in_config_page() const { return m_fields.show_in_config_page; }
    bool is_optioned() const { return m_fields.is_optioned; }
    bool is_ranged() const { return m_fields.is_ranged; }
    qint64 minimum() const { return m_fields.minimum; }
    qint64 maximum() const { return m_fields.maximum; }
    const QString &limiting_param() const { return m_fields.limiting_param; }
    const QString &data_type() const { return m_fields.data_type; }
    qint64 config_index() const { return m_fields.config_index; }

    // The code of data_type in the configuration frames (data_type_map), or -1 for a type name that
    // the protocol does not know.
    int type_code() const { return m_type_code; }

    // The code follows from data_type, so the fields decide.
    bool operator==(const Parameter &other) const { return m_fields == other.m_fields; }

private:
    Fields m_fields;
    int m_type_code = -1;
};

size_t qHash(const Parameter &p, size_t seed = 0) noexcept;

template <>
struct std::hash<Parameter>
{
    size_t operator()(const Parameter &p) const noexcept { return qHash(p); }
};

Q_DECLARE_METATYPE(Parameter)
