#include "framework/translations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace vellora {
namespace {

constexpr char kTable[] =
    "EN,IT;DE\n"
    "English,Italiano,Deutsch\n"
    "Recent,Recenti,Neueste\n"
    "Printed#past tense,Stampato,Gedruckt\n"
    "Two lines|here,Due|righe,\n"  // empty German text: the English one
    "Short\r\n"                    // no texts at all: English everywhere
    "A;semicolon,Punto e virgola,Semikolon\n"
    "\n"
    ",no key\n"
    "Recent,Duplicate,Duplikat\n";  // the first line of a key stays the one found

class TranslationTableTest : public ::testing::Test {
 protected:
  void SetUp() override { table_.Parse(kTable); }

  std::string Tr(std::string_view text, uint32_t* status = nullptr) const {
    std::string out;
    uint32_t s = table_.Translate(text, &out, true);
    if (status) *status = s;
    return out;
  }

  TranslationTable table_;
};

TEST_F(TranslationTableTest, TranslatesKeysOfAText) {
  struct Case {
    const char* text;
    const char* expected;
    uint32_t status;
  } cases[] = {
      {"<Recent>", "Recent", kTranslateAllFound},
      {"<Printed#past tense>", "Printed", kTranslateAllFound},  // comment cut off
      {"<Two lines|here>", "Two lines\nhere", kTranslateAllFound},
      {"<A;semicolon>", "A", kTranslateAllFound},
      {"<Recent> %d <Short>!", "Recent %d Short!", kTranslateAllFound},
      {"<Missing|key> and <Recent>", "Missing\nkey and Recent", kTranslateKeyMissing},
      {"<Printed>", "Printed", kTranslateKeyMissing},  // the key keeps its comment
      {"<>", "", kTranslateKeyMissing},
      {"plain|text", "plain|text", kTranslateNoKey},
      {"", "", kTranslateNoKey},
      {"<Recent> <unclosed", "<Recent> <unclosed", kTranslateNoKey},
      {"a > b", "a > b", kTranslateNoKey},
      {"<a<b>", "a<b", kTranslateKeyMissing},  // the key runs to the next ">"
      {"<IT>", "Italiano - IT", kTranslateAllFound},
      {"<EN>", "English", kTranslateAllFound},
  };
  for (const auto& c : cases) {
    uint32_t status;
    EXPECT_EQ(Tr(c.text, &status), c.expected) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
  std::string out;
  EXPECT_EQ(table_.Translate("<Missing>", &out, false), 0u);
}

TEST_F(TranslationTableTest, OtherLanguagesFallBackToTheFirst) {
  EXPECT_EQ(table_.language_count(), 3);
  EXPECT_EQ(table_.language_keys(), (std::vector<std::string>{"<EN>", "<IT>", "<DE>"}));
  struct Case {
    int language;
    const char* text;
    const char* expected;
  } cases[] = {
      {1, "<Recent>", "Recenti"},
      {2, "<Recent>", "Neueste"},
      {1, "<Two lines|here>", "Due\nrighe"},
      {2, "<Two lines|here>", "Two lines\nhere"},
      {2, "<Short>", "Short"},
      {2, "<Printed#past tense>", "Gedruckt"},
      {2, "<DE>", "Deutsch - DE"},
      {9, "<Recent>", "Neueste"},  // clamped
      {-3, "<Recent>", "Recent"},
  };
  for (const auto& c : cases) {
    table_.SetLanguage(c.language);
    EXPECT_EQ(Tr(c.text), c.expected) << c.language << " " << c.text;
  }
  // Lines without a key are not entries; languages: 3, text lines: 6.
  EXPECT_EQ(table_.entry_count(), 9u);
}

TEST(TranslationTableInput, DamagedInputIsReadSafely) {
  TranslationTable table;
  std::string long_line = "Long," + std::string(1100, 'x') + "\nAfter,Dopo\n";
  table.Parse("EN,IT\nEnglish,Italiano\n" + long_line);
  table.SetLanguage(1);
  std::string out;
  table.Translate("<Long>", &out, false);
  EXPECT_EQ(out, std::string(1022 - 5, 'x'));
  table.Translate("<After>", &out, false);
  EXPECT_EQ(out, "Dopo");  // the rest of the long line did not become a line of its own
  EXPECT_EQ(table.entry_count(), 4u);

  // A cut inside a two-byte character drops the character rather than leaving half of it.
  table.Parse("EN,IT\nEnglish,Italiano\nK," + std::string(1019, 'y') + "\xC3\xA9z\n");
  table.SetLanguage(1);
  table.Translate("<K>", &out, false);
  EXPECT_EQ(out, std::string(1019, 'y'));

  // Invalid UTF-8 becomes U+FFFD, in the file and in the text to translate.
  table.Parse("EN,IT\nEnglish,Italiano\nBad\xFF,Cattivo\xC3\n");
  table.SetLanguage(1);
  table.Translate("<Bad\xEF\xBF\xBD> \xE0\x80", &out, false);
  EXPECT_EQ(out, "Cattivo\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(SanitizeUtf8("ok \xC3\xA9 \xED\xA0\x80 \xF4\x90\x80\x80 \xF0\x9F\x98\x80"),
            "ok \xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD"
            "\xEF\xBF\xBD\xEF\xBF\xBD \xF0\x9F\x98\x80");

  // No languages line: an empty table, every key is missing.
  table.Parse("");
  EXPECT_EQ(table.Translate("<Recent>", &out, true), kTranslateKeyMissing);
  EXPECT_EQ(out, "Recent");
  EXPECT_EQ(table.language_count(), 0);
}

TEST(TranslationTableInput, TooManyLanguagesAreCut) {
  std::string keys, line = "Key";
  for (int i = 0; i < 130; ++i) {
    keys += "L" + std::to_string(i) + ",";
    line += ",t" + std::to_string(i + 1);
  }
  TranslationTable table;
  table.Parse(keys + "\nnames\n" + line + "\n");
  EXPECT_EQ(table.language_count(), kMaxLanguages);
  table.SetLanguage(200);
  std::string out;
  table.Translate("<Key>", &out, false);
  EXPECT_EQ(out, "t126");
  table.Translate("<L1>", &out, false);
  EXPECT_EQ(out, "L1 - L1");  // no display name: the key stands in for it
}

TEST(ProcessWideTranslations, LoadAndCheckLocalization) {
  testing::TempDir dir;
  std::ofstream(dir.File("Languages.csv")) << kTable;
  ASSERT_TRUE(LoadTranslations(dir.File("Languages.csv")));
  std::string out;
  SetCheckLocalization(false);
  EXPECT_EQ(Translate("<Recent>", &out), 0u);
  EXPECT_EQ(out, "Recent");
  SetCheckLocalization(true);
  EXPECT_EQ(Translate("<Nope>", &out), kTranslateKeyMissing);
  SetTranslationLanguage(1);
  EXPECT_EQ(Translate("<Recent>"), "Recenti");

  // Reads go on while the table is replaced.
  std::thread reader([] {
    for (int i = 0; i < 2000; ++i) {
      std::string text = Translate("<Recent>");
      EXPECT_TRUE(text == "Recent" || text == "Recenti") << text;
    }
  });
  for (int i = 0; i < 20; ++i) LoadTranslations(dir.File("Languages.csv"));
  reader.join();

  EXPECT_FALSE(LoadTranslations(dir.File("missing.csv")));
  EXPECT_EQ(Translate("<Recent>", &out), kTranslateKeyMissing);
  SetCheckLocalization(false);
}

}  // namespace
}  // namespace vellora
