#pragma once

#include "link/ParameterRegistry.h"

// Replaces the parameter registry for the lifetime of a test and restores the one before it, on
// every path. Default: the shipped parameter_mappings.csv.
class ScopedParams
{
public:
    ScopedParams()
        : m_saved(PARAMS)
    {
        load_PARAMS();
    }
    explicit ScopedParams(QList<Parameter> params)
        : m_saved(PARAMS)
    {
        PARAMS = std::move(params);
    }
    ~ScopedParams() { PARAMS = m_saved; }
    ScopedParams(const ScopedParams &) = delete;
    ScopedParams &operator=(const ScopedParams &) = delete;

private:
    QList<Parameter> m_saved;
};
