// The reasons' one table against the two places that repeat it for readers:
// the table in docs/api.md and the example page's sentences.
#include "failure_reason.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace kaldri {
namespace {

// The check is non-fatal: a file that cannot be opened is named in the failure and read as empty
// text, so the callers go on and find no entries in it. Binary mode keeps line ends as they are,
// and a line ending in CRLF would match neither pattern below.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Cells stay as text with any padding they had, so the status is compared as a string.
struct DocRow {
    std::string status;
    std::string sentence;
    std::string try_again;
};

// "| `name` | status | when | what to tell the user | may trying again help? |"
std::map<std::string, DocRow> docs_rows() {
    // The third cell is matched but not captured, so m[3] is the sentence and m[4] the last cell.
    // The header and separator rows have no name in backticks and fall through.
    const std::regex row(R"re(^\| `([a-z_]+)` \| ([0-9]+) \| [^|]+ \| ([^|]+) \| ([^|]+) \|$)re");
    std::map<std::string, DocRow> rows;
    std::istringstream lines(read_source("docs/api.md"));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // A repeated name keeps its last row and counts once.
        if (std::regex_match(line, m, row)) rows[m[1]] = {m[2], m[3], m[4]};
    }
    return rows;
}

// `  name: "sentence",` inside `const REASONS = { ... };`
std::map<std::string, std::string> page_sentences() {
    const std::string page = read_source("examples/site-page/page.js");
    const std::size_t start = page.find("const REASONS = {");
    const std::size_t end = page.find("};", start);
    EXPECT_NE(start, std::string::npos);
    std::istringstream lines(page.substr(start, end - start));
    // An entry must sit on one line, indented and ending in a comma: `  internal: "Sorry.",` gives
    // internal and Sorry. The raw string needs its own delimiter because the pattern itself
    // contains a parenthesis followed by a quote.
    const std::regex entry(R"re(^\s+([a-z_]+): "([^"]*)",$)re");
    std::map<std::string, std::string> sentences;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, entry)) sentences[m[1]] = m[2];
    }
    return sentences;
}

// Strips spaces only, not tabs: "  a b " has first 2 and last 4, so three characters are kept.
// Text that is empty or all spaces gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

TEST(FailureReasons, TheDocsAndTheExamplePageSayWhatTheTableSays) {
    const auto docs = docs_rows();
    const auto page = page_sentences();
    // Equal sizes here, with every name found in the loop, mean the same set of names on each
    // side.
    EXPECT_EQ(docs.size(), all_reasons().size()) << "docs/api.md has a row the code does not, or lacks one";
    EXPECT_EQ(page.size(), all_reasons().size()) << "the example page has a sentence the code does not, or lacks one";
    for (const ReasonFacts& facts : all_reasons()) {
        const std::string name(facts.name);
        ASSERT_TRUE(docs.contains(name)) << name << " is not in docs/api.md's table";
        const DocRow& row = docs.at(name);
        EXPECT_EQ(row.status, std::to_string(facts.status)) << name;
        EXPECT_EQ(trimmed(row.sentence), facts.page_sentence) << name;
        EXPECT_EQ(trimmed(row.try_again), facts.try_again) << name;
        ASSERT_TRUE(page.contains(name)) << name << " has no sentence on the example page";
        EXPECT_EQ(page.at(name), facts.page_sentence) << name;
    }
}

// The names are the wire's: each its own, as the enum's own name reads.
TEST(FailureReasons, EachReasonHasOneRowAndANameOfItsOwn) {
    std::map<std::string_view, int> seen;
    for (const ReasonFacts& facts : all_reasons()) {
        // Compares addresses, so the lookup must return the table's own row, not a copy. A second
        // row for the same reason would fail here too.
        EXPECT_EQ(&facts_of(facts.reason), &facts);
        EXPECT_EQ(++seen[facts.name], 1) << facts.name;
        EXPECT_TRUE(std::regex_match(std::string(facts.name), std::regex("[a-z_]+"))) << facts.name;
        EXPECT_TRUE(facts.status == 409 || facts.status == 500 || facts.status == 502 || facts.status == 503)
            << facts.name;
    }
}

}  // namespace
}  // namespace kaldri
