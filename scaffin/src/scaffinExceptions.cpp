/*
 * Builds the messages of the generator's own failures and turns any caught exception into its
 * diagnostic line. The constructors fill fixed patterns through fmt, which hands each argument as
 * text to formatText; ConflictingTrInstanceError also renders the instance ids with listForm,
 * which quotes each one through quotedText.
 */
#include "scaffin/src/scaffinExceptions.h"

#include "scaffin/src/jsonText.h"
#include "scaffin/src/unicodeTables.h"

#include <cstdio>

namespace scaffin {

MissingJsonKeyError::MissingJsonKeyError(const std::string& key, const std::string& source)
    : ScaffinError(fmt("Missing key \"{0}\" encountered in {1}", key, source),
                   qvscaffinerr_invalidConfigFile) {}

DuplicateTrTypeError::DuplicateTrTypeError(const std::string& trType, const std::string& file,
                                           const std::string& firstFile)
    : ScaffinError(fmt("Duplicate TR Type \"{0}\" found when parsing {1}. First encountered in {2}",
                       trType, file, firstFile),
                   qvscaffinerr_invalidConfigFile) {}

ConflictingTrInstanceError::ConflictingTrInstanceError(const std::string& key,
                                                       const std::string& value,
                                                       const std::vector<std::string>& instanceIds)
    : ScaffinError(fmt("Two or more TR instances found with config {{\"{0}\": \"{1}\"}}. Only one of "
                       "these instances can be enabled: {2}",
                       key, value, listForm(instanceIds)),
                   qvscaffinerr_conflictingTrInstances) {}

std::string diagnosticOf(const std::exception& e) {
  // Failure is tested first and gets its kind and place; a ScaffinError's message is shown as is;
  // anything else is marked unexpected, with running out of memory named apart.
  if (const auto* f = dynamic_cast<const Failure*>(&e))
    return f->kind() + " in " + f->where() + ": " + f->what();
  if (dynamic_cast<const ScaffinError*>(&e)) return e.what();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "Out of memory in scaffin: " + std::string(e.what());
  return "Unexpected error in scaffin: " + std::string(e.what());
}

std::string formatText(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  std::size_t nextAuto = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
      out += '{';
      ++i;
    } else if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out += '}';
      ++i;
    } else if (c == '{') {
      const std::size_t close = pattern.find('}', i);
      if (close == std::string_view::npos) throw std::logic_error("unbalanced format text");
      const std::string_view field = pattern.substr(i + 1, close - i - 1);
      // The automatic counter advances on every field, numbered ones included: in "{1} {}" the
      // first field uses argument 1, and the second, taking counter value 1, uses argument 1
      // again.
      std::size_t index = nextAuto++;
      // A field that is not a number makes std::stoul throw std::invalid_argument.
      if (!field.empty()) index = static_cast<std::size_t>(std::stoul(std::string(field)));
      if (index >= args.size()) throw std::logic_error("format text names a missing argument");
      out += args[index];
      i = close;
    } else {
      // A lone "}" with no partner is copied as it stands.
      out += c;
    }
  }
  return out;
}

std::string quotedText(const std::string& s) {
  const bool hasSingle = s.find('\'') != std::string::npos;
  const bool hasDouble = s.find('"') != std::string::npos;
  // Single quotes unless the text holds a single quote and no double quote: it's becomes "it's",
  // while a text with both kinds keeps single quotes and escapes each single quote inside.
  const char quote = (hasSingle && !hasDouble) ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      char32_t cp = 0;
      const std::size_t len = decodeUtf8At(s, i, &cp);
      char buf[16];
      if (len == 0) {
        // A byte that is no UTF-8 (from a command-line word): shown as the lone
        // surrogate that stands for it, as the file holds it.
        std::snprintf(buf, sizeof buf, "\\udc%02x", c);
        out += buf;
      } else if (!isPrintableCodePoint(cp)) {
        // Controls, format characters, separators, spaces other than the space,
        // private-use and unassigned code points: never raw in a message line.
        if (cp <= 0xFF) {
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
        } else if (cp <= 0xFFFF) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
        } else {
          std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
        }
        out += buf;
        // Skips the rest of the decoded sequence; the loop's own step moves past its first byte.
        i += len - 1;
      } else {
        out.append(s, i, len);
        i += len - 1;
      }
      continue;
    }
    if (ch == quote || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  out += quote;
  return out;
}

std::string listForm(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += quotedText(items[i]);
  }
  return out + "]";
}

}  // namespace scaffin
