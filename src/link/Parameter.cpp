#include "Parameter.h"

Parameter::Parameter(QString internal_name, QString external_name, QString internal_unit, QString external_unit,
                     bool show_in_front_page, QString tool_tip, bool show_in_config_page, bool is_optioned,
                     bool is_ranged, qint64 minimum, qint64 maximum, QString limiting_param, QString data_type,
                     qint64 config_index)
    : m_internal_name(std::move(internal_name))
    , m_external_name(std::move(external_name))
    , m_internal_unit(std::move(internal_unit))
    , m_external_unit(std::move(external_unit))
    , m_show_in_front_page(show_in_front_page)
    , m_tool_tip(std::move(tool_tip))
    , m_show_in_config_page(show_in_config_page)
    , m_is_optioned(is_optioned)
    , m_is_ranged(is_ranged)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_limiting_param(std::move(limiting_param))
    , m_data_type(std::move(data_type))
    , m_config_index(config_index)
{
}

size_t qHash(const Parameter &p, size_t seed) noexcept
{
    return qHashMulti(seed, p.internal_name(), p.external_name(), p.internal_unit(), p.external_unit(),
                      p.show_in_front_page(), p.tool_tip(), p.show_in_config_page(), p.is_optioned(),
                      p.is_ranged(), p.minimum(), p.maximum(), p.limiting_param(), p.data_type(),
                      p.config_index());
}
