/*
 * Writes parsed rules, selectors and properties as short texts in the layout the header describes,
 * each dumper building on the next smaller one. A rule joins its selectors with " , " and its
 * properties with "; ". MessageRecorder keeps the toolkit's messages as UTF-8 for as long as it
 * lives. recursiveImportMessages builds the messages a test expects for repeated imports.
 */
#include "StyleDump.h"

#include "qx/gp/TextConversion.h"

#include <algorithm>
#include <cstdio>

namespace QXTest
{
namespace
{
std::string narrow(const QX::GP::String& text)
{
    std::string out;
    QX::GP::toUtf8(out, QX::GP::WideTextRef(text));
    return out;
}

// Codes 2 to 6 map to their operators; any other code prints "?=", so the dump still shows that a
// test was there.
const char* operatorText(QX::GP::u32 rule)
{
    switch (rule)
    {
    case 2:
        return "=";
    case 3:
        return "^=";
    case 4:
        return "$=";
    case 5:
        return "*=";
    case 6:
        return "!=";
    default:
        return "?=";
    }
}

std::string dumpElement(const QX::QWL::ElementSelector& element)
{
    // An empty type prints "*", and class and id appear only when set, so a plain "Button" rule's
    // element dumps as "Button".
    std::string out = element.type.get().empty() ? "*" : narrow(element.type.get());
    if (!element.styleClass.get().empty())
        out += "." + element.styleClass.get();
    if (!element.id.get().empty())
        out += "#" + narrow(element.id.get());
    for (const auto& [name, tests] : element.attributes.getTests())
    {
        for (const auto& test : tests)
            out += "[" + name + operatorText(test.rule) + narrow(test.value) + "]";
    }
    return out;
}

// Indexed by state number in dumpSelector, so its order must follow StateSelector's numbering, and
// it needs eState_Count entries.
const char* const kStates[] = {"enabled", "selected", "down", "over", "focus", "input", "dormant"};
} // namespace

std::string dumpSelector(const QX::QWL::Selector& selector)
{
    std::string out;
    // Ancestors are written from the back of the vector forward. Each is followed by " :: " when
    // marked directParent, else by a space.
    for (auto it = selector.ancestors.rbegin(); it != selector.ancestors.rend(); ++it)
        out += dumpElement(it->element) + (it->directParent ? " :: " : " ");
    out += dumpElement(selector.subject);
    for (int state = 0; state < QX::QWL::StateSelector::eState_Count; ++state)
    {
        const auto value = selector.states.get(state);
        // States left as don't-care print nothing; eTriState_No prints ":!" before the name.
        if (value != QX::QWL::StateSelector::eTriState_DontCare)
            out += std::string(value == QX::QWL::StateSelector::eTriState_No ? ":!" : ":") +
                   kStates[state];
    }
    return out;
}

std::string dumpProperty(const QX::QWL::Property& property)
{
    std::string out = property.getName().get() + "=";
    char buffer[64] = {};
    // Kinds are tried in this order, and points, fonts, pictures and other kinds print "?". For
    // example, 1.5f gives "f1.5" and u32 0x5 gives "u00000005".
    if (const auto* i = property.get<QX::GP::s32>())
        out += "i" + std::to_string(*i);
    else if (const auto* f = property.get<float>())
    {
        std::snprintf(buffer, sizeof buffer, "f%g", static_cast<double>(*f));
        out += buffer;
    }
    else if (const auto* u = property.get<QX::GP::u32>())
    {
        std::snprintf(buffer, sizeof buffer, "u%08X", static_cast<unsigned>(*u));
        out += buffer;
    }
    else if (const auto* b = property.get<bool>())
        out += *b ? "btrue" : "bfalse";
    else if (const auto* s = property.get<std::string>())
        out += "s'" + *s + "'";
    else
        out += "?";
    return out + "/" + std::to_string(property.getUnit());
}

std::string dumpRule(const QX::QWL::StyleParser2::tRule& rule)
{
    std::string out = "L" + std::to_string(rule.line) + " ";
    for (std::size_t i = 0; i < rule.selectors.size(); ++i)
        out += (i ? " , " : "") + dumpSelector(rule.selectors[i]);
    out += " {";
    for (std::size_t i = 0; i < rule.properties.size(); ++i)
        out += (i ? "; " : "") + dumpProperty(rule.properties[i]);
    return out + "}";
}

std::vector<std::string> dumpRules(const std::vector<QX::QWL::StyleParser2::tRule>& rules)
{
    std::vector<std::string> out;
    for (const auto& rule : rules)
        out.push_back(dumpRule(rule));
    return out;
}

// The listener captures this, so the recorder must not be copied (the header deletes copying), and
// the destructor removes the listener.
MessageRecorder::MessageRecorder()
    : m_nListener(QX::QWL::addMessageListener([this](const QX::GP::String& text)
                                              { m_messages.push_back(narrow(text)); }))
{
}

MessageRecorder::~MessageRecorder()
{
    QX::QWL::removeMessageListener(m_nListener);
}
std::vector<std::string> recursiveImportMessages(const std::vector<tImportLine>& imports)
{
    std::vector<std::string> messages;
    for (std::size_t i = 0; i < imports.size(); ++i)
    {
        if (imports[i].read)
            continue;
        std::string shown = imports[i].name;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        const std::string line = std::to_string(i + 1);
        messages.push_back("Stylesheet error: " + shown + ":" + line + " - PARSER ERROR at line " +
                           line + ": recursive import of stylesheet " + imports[i].name);
    }
    return messages;
}
} // namespace QXTest
