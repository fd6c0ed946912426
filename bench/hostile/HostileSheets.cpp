/*
 * Builds style sheet texts from two generated pieces: a type selector with an occasional class,
 * and a numbered declaration. ruleOf uses exact counts of pieces; makeSheet and its helpers append
 * until a byte size is reached, so those texts end at or a little above the size asked.
 */
#include "HostileSheets.h"

namespace qxbench
{
namespace
{
std::string selector(std::size_t i)
{
    // i = 3 gives "T3.c3"; i = 1000 gives "T3", since 1000 % 997 is 3 and 1000 is not a multiple
    // of 3. Type names repeat every 997 indices.
    return "T" + std::to_string(i % 997) + (i % 3 == 0 ? ".c" + std::to_string(i % 7) : "");
}

std::string property(std::size_t i)
{
    // i = 250 gives "p250:50;".
    return "p" + std::to_string(i) + ":" + std::to_string(i % 100) + ";";
}

// Selectors and then properties until each holds about its share of size bytes.
std::string oneRule(std::size_t selectorBytes, std::size_t propertyBytes)
{
    std::string text;
    // Each loop stops only once its part has reached its share, so either part may exceed the
    // share by up to one piece.
    for (std::size_t i = 0; text.size() < selectorBytes; ++i)
        text += (i ? "," : "") + selector(i);
    text += "{";
    const std::size_t start = text.size();
    for (std::size_t i = 0; text.size() - start < propertyBytes; ++i)
        text += property(i);
    text += "}\n";
    return text;
}

// piece again and again, to about size bytes.
std::string repeated(const std::string& piece, std::size_t size)
{
    std::string text;
    // Room for one extra piece keeps the final, overshooting append from reallocating. The result
    // is the smallest multiple of the piece's length that reaches size: 12 bytes of "A{x}" for
    // size 10.
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    return text;
}
} // namespace

// Unlike oneRule, this counts pieces rather than bytes: ruleOf(2, 1) is "T0.c0,T1{p0:0;}\n".
std::string ruleOf(std::size_t selectors, std::size_t properties)
{
    std::string text;
    for (std::size_t i = 0; i < selectors; ++i)
        text += (i ? "," : "") + selector(i);
    text += "{";
    for (std::size_t i = 0; i < properties; ++i)
        text += property(i);
    text += "}\n";
    return text;
}

std::string makeSheet(eSheetShape shape, std::size_t size)
{
    std::string text;
    switch (shape)
    {
    case eSheetShape::OneRuleSelectorsByProperties:
        // Half the size goes to selectors and half to properties, with the property share 8 bytes
        // smaller.
        return oneRule(size / 2, size / 2 - 8);
    case eSheetShape::ManySmallRules:
        for (std::size_t i = 0; text.size() < size; ++i)
            text += selector(i) + "{" + property(i % 50) + "}\n";
        break;
    case eSheetShape::LongChains:
        for (std::size_t i = 0; text.size() < size; ++i)
        {
            // Each rule has forty selectors, joined alternately by a space and " :: ", ahead of
            // the subject X. selector(i + depth) shifts each chain by one name from the rule
            // before.
            for (std::size_t depth = 0; depth < 40; ++depth)
                text += selector(i + depth) + (depth % 2 ? " :: " : " ");
            text += "X{" + property(i % 50) + "}\n";
        }
        break;
    case eSheetShape::AttributeTests:
        for (std::size_t i = 0; text.size() < size; ++i)
        {
            text += selector(i);
            for (std::size_t test = 0; test < 40; ++test)
                text += "[a" + std::to_string(test) + "^=v" + std::to_string(i % 13) + "]";
            text += "{" + property(i % 50) + "}\n";
        }
        break;
    case eSheetShape::StrayBraces:
        // The three error shapes return at once; the other shapes leave the switch with the text
        // their loop built.
        return repeated("}\n", size);
    case eSheetShape::DeclarationsWithoutColon:
        return repeated("A{x}", size);
    case eSheetShape::DeclarationsWithoutValue:
        return repeated("A{x:}", size);
    }
    return text;
}
} // namespace qxbench
