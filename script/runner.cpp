// The line runner: lines, words and the transcript.
#include <charconv>
#include <exception>

#include "script/script.h"

namespace {

// Runs a script text and builds its transcript. runScript cuts the text at newlines and passes
// each piece with its number to runScriptLine, which splits it with tokenize, hands the words to
// runLine and logs the reply or the error in the shared ScriptResult. Exceptions derived from
// std::exception are caught per line, so the loop goes on until the text ends or a command sets
// env.stop; the totals come last.
inline bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}

// Appends "<n> ok: " or "<n> error: ".
void appendPrefix(std::string& log, int lineNo, const char* tail)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, lineNo);
    log.append(buf, r.ptr);
    log += tail;
}

}  // namespace

void tokenize(std::string_view line, std::vector<std::string>& words)
{
    words.clear();
    std::string word;
    bool quoted = false;  // the word holds a quoted part
    bool inQuotes = false;
    const size_t n = line.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '"')
                inQuotes = false;
            else
                word += c;
            continue;
        }
        if (c == '"') {
            inQuotes = true;
            quoted = true;
            continue;
        }
        // In "color #ff0000" the '#' follows another word and has 'f' after it, so it stays part
        // of the word; the same text at the start of a line is a comment.
        if (c == '#' && word.empty() && !quoted) {
            const bool last = i + 1 == n;
            const char next = last ? '\0' : line[i + 1];
            if (last || words.empty() || next == ' ' || next == '\t' || next == '\r')
                break;  // a comment: the rest of the line is not read
            word += c;
            continue;
        }
        if (isSeparator(c)) {
            if (!word.empty() || quoted) {
                words.push_back(std::move(word));
                word.clear();
                quoted = false;
            }
            continue;
        }
        word += c;
    }
    if (inQuotes)
        throw Fail("a quote is not closed");
    if (!word.empty() || quoted)
        words.push_back(std::move(word));
}

void runScriptLine(ScriptEnv& env, std::string_view line, int lineNo, ScriptResult& result)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // A UTF-8 byte order mark would otherwise stick to the first word, and a leading '#' would no
    // longer start a comment.
    if (lineNo == 1 && line.size() > 2 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.remove_prefix(3);

    Args args;
    // tokenize can throw before the command is counted, runLine only after; the flag lets the
    // handler count a failed line exactly once.
    bool counted = false;
    const size_t logSize = result.log.size();
    try {
        tokenize(line, args.words);
        if (args.words.empty())
            return;
        ++result.commands;
        counted = true;
        const std::string reply = runLine(env, args);
        appendPrefix(result.log, lineNo, " ok: ");
        result.log += reply;
        result.log += '\n';
    } catch (const std::exception& e) {
        if (!counted)
            ++result.commands;
        ++result.errors;
        // A reply that failed half-written is taken back first.
        result.log.resize(logSize);
        appendPrefix(result.log, lineNo, " error: ");
        result.log += e.what();
        result.log += '\n';
    }
}

void finishScript(ScriptResult& result)
{
    result.log += fmt("done: %d command(s), %d error(s)\n", result.commands, result.errors);
}

ScriptResult runScript(ScriptEnv& env, std::string_view text)
{
    ScriptResult result;
    // Clears a stop left by an earlier run, which would end this one after its first line.
    env.stop = false;
    size_t pos = 0;
    int lineNo = 0;
    const size_t n = text.size();
    do {
        const size_t end = text.find('\n', pos);
        const size_t stop = end == std::string_view::npos ? n : end;
        runScriptLine(env, text.substr(pos, stop - pos), ++lineNo, result);
        // n + 1 ends the loop after the last line. A text ending in a newline leaves pos == n, so
        // one more, empty line runs and logs nothing.
        pos = end == std::string_view::npos ? n + 1 : end + 1;
    } while (pos <= n && !env.stop);
    finishScript(result);
    return result;
}
