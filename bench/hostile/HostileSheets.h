// Style sheets of hostile shapes, made to a size: rules whose selectors times properties, chains,
// attribute tests or plain numbers of rules grow with the text, or errors that do.
#pragma once

#include <cstddef>
#include <string>

namespace qxbench
{
enum class eSheetShape
{
    OneRuleSelectorsByProperties, // one rule: half the text selectors, half properties
    ManySmallRules,               // "T12{p3:1}" over and over
    LongChains,                   // rules of long descendant and child chains
    AttributeTests,               // rules of many attribute tests each
    StrayBraces,                  // "}" alone on a line, line after line: an error per line
    DeclarationsWithoutColon,     // "A{x}" over and over: an error per rule
    DeclarationsWithoutValue,     // "A{x:}" over and over: an error per rule
};

// A text of about size bytes.
std::string makeSheet(eSheetShape shape, std::size_t size);
// One rule of the given numbers of selectors and properties.
std::string ruleOf(std::size_t selectors, std::size_t properties);
} // namespace qxbench
