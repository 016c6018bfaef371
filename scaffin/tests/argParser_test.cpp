// The command line: the error found first, its exact text, and the values taken.
#include "scaffin/src/argParser.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace scaffin {
namespace {

// Passed to the parser as the default directory; the help test looks for it in the output.
const char* kDefaultDir = "/usr/local/hasket/share/Chronel";

// The parser shows only the base name of the program path, which is why the expected texts start
// with "scaffin".
ParseOutcome parse(const std::vector<std::string>& words) {
  return parseCommandLine("/usr/local/bin/scaffin", words, kDefaultDir);
}

struct UsageCase {
  std::vector<std::string> words;
  const char* errorLine;  // without the program name prefix
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

// A usage error must produce exit status 2, text that starts with the synopsis, and text that ends
// with the error line.
TEST_P(UsageErrors, WriteTheSynopsisAndTheErrorAndEndWithStatus2) {
  const ParseOutcome o = parse(GetParam().words);
  ASSERT_EQ(o.kind, ParseOutcome::Kind::UsageError);
  EXPECT_EQ(o.exitStatus, 2);
  // rfind with start position 0 is a starts-with test.
  EXPECT_EQ(o.text.rfind("usage: scaffin [-h] ", 0), 0u) << o.text;
  const std::string last = "scaffin: error: " + std::string(GetParam().errorLine) + "\n";
  ASSERT_GE(o.text.size(), last.size());
  EXPECT_EQ(o.text.substr(o.text.size() - last.size()), last) << o.text;
}

// Notable cases: "-2x" and "-1e5" are not numbers and so count as unknown options. A flag given
// "=value" is rejected. A prefix that fits two options is ambiguous, and ambiguity is reported
// before errors further left.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageErrors,
    ::testing::Values(
        UsageCase{{}, "the following arguments are required: --kzmJsonFile"},
        UsageCase{{"--force"}, "the following arguments are required: --kzmJsonFile"},
        UsageCase{{"--kzmJsonFile", "k", "--enableTRInstances", "a", "--disableTRInstances", "b"},
                  "argument --disableTRInstances: not allowed with argument --enableTRInstances"},
        UsageCase{{"--kzmJsonFile", "k", "--listTRInstances", "--getTRProtocolConfig", "a"},
                  "argument --getTRProtocolConfig: not allowed with argument --listTRInstances"},
        UsageCase{{"--kzmJsonFile"}, "argument --kzmJsonFile: expected one argument"},
        UsageCase{{"--kzmJsonFile", "--force"}, "argument --kzmJsonFile: expected one argument"},
        UsageCase{{"--chronelDir", "--kzmJsonFile", "k"}, "argument --chronelDir: expected one argument"},
        UsageCase{{"--kzmJsonFile", "k", "--enableTRInstances"},
                  "argument --enableTRInstances: expected at least one argument"},
        UsageCase{{"--kzmJsonFile", "k", "--setTRSelectionPriority", "--force"},
                  "argument --setTRSelectionPriority: expected at least one argument"},
        UsageCase{{"--kzmJsonFile", "k", "extra", "words"}, "unrecognized arguments: extra words"},
        UsageCase{{"stray", "--kzmJsonFile", "k"}, "unrecognized arguments: stray"},
        UsageCase{{"--kzmJsonFile", "k", "--bogus"}, "unrecognized arguments: --bogus"},
        UsageCase{{"--kzmJsonFile", "k", "-x"}, "unrecognized arguments: -x"},
        UsageCase{{"--kzmJsonFile", "k", "--force", "-2x"}, "unrecognized arguments: -2x"},
        UsageCase{{"--kzmJsonFile", "k", "--force", "-1e5"}, "unrecognized arguments: -1e5"},
        UsageCase{{"--kzmJsonFile=k", "--listTRInstances=1"},
                  "argument --listTRInstances: ignored explicit argument '1'"},
        UsageCase{{"--kzmJsonFile", "k", "--force=1"}, "argument --force: ignored explicit argument '1'"},
        UsageCase{{"--kzmJsonFile", "k", "-hx"}, "argument -h/--help: ignored explicit argument 'x'"},
        UsageCase{{"--kzmJsonFile", "k", "--s", "a"},
                  "ambiguous option: --s could match --setTRProtocolConfig, --setTRSelectionPriority"},
        UsageCase{{"--kzmJsonFile", "k", "--setTR=a"},
                  "ambiguous option: --setTR=a could match --setTRProtocolConfig, --setTRSelectionPriority"},
        // An option takes no "--"; it and what follows are extra words.
        UsageCase{{"--kzmJsonFile", "k", "--enableTRInstances", "a", "--", "b"}, "unrecognized arguments: -- b"},
        // After "--" every word is a value, which no option takes.
        UsageCase{{"--kzmJsonFile", "--", "--s", "x"}, "argument --kzmJsonFile: expected one argument"},
        // Ambiguity is found before any other error, even one further left.
        UsageCase{{"--kzmJsonFile", "--s", "x"},
                  "ambiguous option: --s could match --setTRProtocolConfig, --setTRSelectionPriority"},
        UsageCase{{"--kzmJsonFile", "--chronelDir", "-h", "--set", "x"},
                  "ambiguous option: --set could match --setTRProtocolConfig, --setTRSelectionPriority"}));

// "--" ends option parsing, so "--kzmJsonFile" becomes a value and the required option is still
// missing.
TEST(CommandLine, WordsAfterTheSeparatorAreNoOptions) {
  const ParseOutcome o = parse({"--", "--kzmJsonFile", "x"});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::UsageError);
  EXPECT_NE(o.text.find("the following arguments are required: --kzmJsonFile"), std::string::npos);
}

TEST(CommandLine, HelpActsWhenReachedEvenBeforeLaterErrors) {
  // "--he" is a prefix of --help. Help stops parsing where it is met, so later errors such as a
  // list option with no values are never reached.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"-h", "--bogus"}, {"--he"}, {"--force", "-h", "--enableTRInstances"}}) {
    const ParseOutcome o = parse(words);
    ASSERT_EQ(o.kind, ParseOutcome::Kind::Help) << words.front();
    EXPECT_NE(o.text.find("\noptional arguments:\n"), std::string::npos);
    EXPECT_NE(o.text.find("This configuration tool generates a json file containing the Chronel"), std::string::npos);
    // The help text wraps the default directory onto its own line.
    EXPECT_NE(o.text.find("(default:\n                        /usr/local/hasket/share/Chronel)"), std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("  -h, --help            show this help message and exit\n"), std::string::npos);
    EXPECT_NE(o.text.find("--setTRProtocolConfig <trInstId> <key1> <value1> [<key2> <value2> ...]"),
              std::string::npos);
  }
  // An error met before -h still wins.
  EXPECT_EQ(parse({"--kzmJsonFile", "-h"}).kind, ParseOutcome::Kind::UsageError);
}

TEST(CommandLine, TakesValuesPrefixesAndTheLastOccurrence) {
  // Abbreviations --kzm, --chronel and --setTRP are accepted, and "-2" among the values is a
  // number, not an option.
  ParseOutcome o = parse({"--kzm=a.json", "--chronel", "/c/", "--setTRP", "A", "k", "-2", "v", "--force"});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Run) << o.text;
  EXPECT_EQ(*o.args.kzmJsonFile, "a.json");
  // The directory is returned as typed, trailing slash included; absoluteChronelDir normalises it
  // later.
  EXPECT_EQ(o.args.chronelDir, "/c/");
  EXPECT_TRUE(o.args.force);
  ASSERT_TRUE(o.args.setTRProtocolConfig);
  EXPECT_EQ(*o.args.setTRProtocolConfig, (std::vector<std::string>{"A", "k", "-2", "v"}));

  // A repeated list option keeps only its last list of values.
  o = parse({"--kzmJsonFile", "k", "--enableTRInstances", "a", "--enableTRInstances", "b", "c"});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Run) << o.text;
  EXPECT_EQ(*o.args.enableTRInstances, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(o.args.chronelDir, kDefaultDir);

  o = parse({"--kzmJsonFile", "k", "--setTRSelectionPriority", "A", "-2", "-.5"});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Run) << o.text;
  EXPECT_EQ(*o.args.setTRSelectionPriority, (std::vector<std::string>{"A", "-2", "-.5"}));

  // The last --kzmJsonFile wins, and "--list" is accepted as a prefix.
  o = parse({"--kzmJsonFile", "first", "--list", "--kzmJsonFile", "second"});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Run) << o.text;
  EXPECT_EQ(*o.args.kzmJsonFile, "second");
  EXPECT_TRUE(o.args.listTRInstances);

  // A word with a space is a value even when it starts with "-".
  o = parse({"--kzmJsonFile", "-x y", "--getTRProtocolConfig", "A", "-not an option"});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Run) << o.text;
  EXPECT_EQ(*o.args.kzmJsonFile, "-x y");
  EXPECT_EQ(*o.args.getTRProtocolConfig, (std::vector<std::string>{"A", "-not an option"}));

  // The "=" form gives exactly one value.
  o = parse({"--kzmJsonFile", "k", "--enableTRInstances=a", });
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Run) << o.text;
  EXPECT_EQ(*o.args.enableTRInstances, (std::vector<std::string>{"a"}));
}

// Texts joined by appending (GCC 12 misreads "literal" + string at -O3).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) out.append(p);
  return out;
}

// A megabyte of digits used to build very long number words.
const std::string kDigits(1 << 20, '7');

// A word that reads as a negative number is a value; any other word starting
// with "-" ends the values and is an unknown option.
struct NumberForm {
  std::string word;
  bool isValue;
};

class NegativeNumbers : public ::testing::TestWithParam<NumberForm> {};

// The word follows a list option's value, so a number joins the list and anything else ends up in
// the unknown-option message.
TEST_P(NegativeNumbers, AreValuesAndOtherDashWordsAreNot) {
  const NumberForm& f = GetParam();
  const ParseOutcome o = parse({"--kzmJsonFile", "k", "--enableTRInstances", "a", f.word});
  if (f.isValue) {
    ASSERT_EQ(o.kind, ParseOutcome::Kind::Run) << o.text;
    EXPECT_EQ(*o.args.enableTRInstances, (std::vector<std::string>{"a", f.word}));
  } else {
    ASSERT_EQ(o.kind, ParseOutcome::Kind::UsageError);
    EXPECT_NE(o.text.find(cat({"scaffin: error: unrecognized arguments: ", f.word, "\n"})), std::string::npos)
        << o.text.substr(0, 300);
  }
}

// A number is digits with at most one "." that must be followed by digits, so "-2." and "-." fail.
// Exponents, hex, a second sign and a trailing line feed also fail. The long forms show that
// length does not matter.
INSTANTIATE_TEST_SUITE_P(
    Forms, NegativeNumbers,
    ::testing::Values(NumberForm{"-2", true}, NumberForm{"-0", true}, NumberForm{"-007", true},
                      NumberForm{"-.5", true}, NumberForm{"-2.5", true}, NumberForm{"-12.034", true},
                      NumberForm{"-2.", false}, NumberForm{"-.", false}, NumberForm{"-2.5.1", false},
                      NumberForm{"-1e5", false}, NumberForm{"-0x1", false}, NumberForm{"-2a", false},
                      NumberForm{"-a2", false}, NumberForm{"-+2", false}, NumberForm{"-2\n", false},
                      NumberForm{cat({"-", kDigits}), true}, NumberForm{cat({"-", kDigits, ".", kDigits}), true},
                      NumberForm{cat({"-", kDigits, "x"}), false}, NumberForm{cat({"-.", kDigits, "."}), false}));

TEST(CommandLine, AMegabyteWordIsReadInOnePass) {
  // One word of a megabyte where an option's value or a command value stands.
  const std::string digits = cat({"-", std::string(1 << 20, '5')});
  // The same megabyte number word is taken both as an option's value and as a command value.
  ParseOutcome o = parse({"--kzmJsonFile", digits, "--setTRSelectionPriority", "A", digits});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::Run) << o.text.substr(0, 300);
  EXPECT_EQ(*o.args.kzmJsonFile, digits);
  EXPECT_EQ(*o.args.setTRSelectionPriority, (std::vector<std::string>{"A", digits}));
  const std::string text(1 << 20, 'w');
  // A megabyte value works in the "=" form, but a dash word that is not a number is reported whole
  // as unrecognized.
  o = parse({cat({"--kzmJsonFile=", text}), "--getTRProtocolConfig", text, cat({"-", text})});
  ASSERT_EQ(o.kind, ParseOutcome::Kind::UsageError);
  EXPECT_NE(o.text.find(cat({"unrecognized arguments: -", text})), std::string::npos);
}

}  // namespace
}  // namespace scaffin
