// Interned names of the style engine: every distinct text is stored once, so two names compare by
// identity. Property names and style classes are 8-bit, type names and ids are wide.
#pragma once

#include "qx/gp/String.h"

#include <boost/flyweight.hpp>
#include <boost/flyweight/hashed_factory.hpp>

#include <functional>
#include <string>

namespace QX::QWL
{
using InternedString =
    boost::flyweight<std::string, boost::flyweights::hashed_factory<std::hash<std::string>>>;
using InternedWString =
    boost::flyweight<QX::GP::String, boost::flyweights::hashed_factory<std::hash<QX::GP::String>>>;
} // namespace QX::QWL
