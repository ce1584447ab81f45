/*
 * Makes a Parameter, deriving its type code once from the data type text, and hashes it over the
 * fourteen fields that decide equality.
 */
#include "Parameter.h"

#include "MessageCatalogue.h"

#include <utility>

Parameter::Parameter(Fields fields)
    : m_fields(std::move(fields))
    , m_type_code(data_type_code(m_fields.data_type.toStdString()))
{
}

size_t qHash(const Parameter &p, size_t seed) noexcept
{
    return qHashMulti(seed, p.internal_name(), p.external_name(), p.internal_unit(), p.external_unit(),
                      p.show_in_front_page(), p.tool_tip(), p.show_in_config_page(), p.is_optioned(),
                      p.is_ranged(), p.minimum(), p.maximum(), p.limiting_param(), p.data_type(),
                      p.config_index());
}
