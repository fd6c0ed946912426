// Test support: the parsed rules of the style engine written as short texts, so a table row can
// state a whole parse result in one line, and a listener that keeps the toolkit's messages.
#pragma once

#include "qx/qwl/Messages.h"
#include "qx/qwl/StyleParser2.h"

#include <string>
#include <vector>

namespace QXTest
{
// "L<line> <selector> , <selector> {<name>=<kind><value>/<unit>; ...}". A selector is written
// outermost element first, " " or " :: " between elements; an element is type ("*" for any),
// ".class", "#id", "[name<op>value]" and, on the subject, ":state" or ":!state". Kinds: i
// integer, f float, u unsigned (hex), b boolean, s text ('quoted').
std::string dumpRule(const QX::QWL::StyleParser2::tRule& rule);
std::string dumpSelector(const QX::QWL::Selector& selector);
std::string dumpProperty(const QX::QWL::Property& property);
std::vector<std::string> dumpRules(const std::vector<QX::QWL::StyleParser2::tRule>& rules);

// Keeps every text sent to the toolkit message channel (as UTF-8) while it lives.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::vector<std::string>& messages() const { return m_messages; }
    void clear() { m_messages.clear(); }

private:
    int m_nListener;
    std::vector<std::string> m_messages;
};

// A sheet's line of imports, each a name as written and whether it is read (false: it names a
// sheet already imported), line i importing the i-th.
struct tImportLine
{
    const char* name;
    bool read;
};

// The messages the parser sends for the imports of such a sheet that name a sheet already read:
// "recursive import of stylesheet <name>" at the import's line, the name shown with '\'.
std::vector<std::string> recursiveImportMessages(const std::vector<tImportLine>& imports);
} // namespace QXTest
