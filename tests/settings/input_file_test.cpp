/*
 * Checks the parser of the inputs file. The file names board inputs (carte 1 to 5, carte
 * analogique), IO24 bits (io24 1 to 16) and one défaut line, each with optional nom, inversée,
 * anti-rebond and retombée settings. ParseInputFile gathers one error per bad line and, when any
 * exists, returns no settings at all. In a good file the défaut values fill every input that does
 * not set its own. ReadInputFile adds the file system's faults, and the Describe and Summarize
 * functions turn errors into French text naming the file.
 */
#include "settings/input_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace retrosig {
namespace {

// One refused file: a label for the trace, the text given to ParseInputFile, and the errors
// expected in order.
struct BadFile {
    const char* name;
    std::string content;
    // Each bad line told: its number and a piece of its French text.
    std::vector<std::pair<int, std::string>> errors;
};

// The error count must match exactly, so a parser that stopped at the first bad line or told a
// line twice fails. The last case puts good lines between three bad ones to show collection goes
// on past each.
TEST(InputFileTest, EveryBadLineIsToldAndTheFileIsRefusedWhole) {
    const std::vector<BadFile> cases = {
        {"unknown input", "aiguille 3 nom=x\n", {{1, "« aiguille » n'est pas une entrée"}}},
        {"board input out of range", "carte 6\n", {{1, "carte 6 : pas d'entrée de ce numéro"}}},
        {"board input 0", "carte 0\n", {{1, "carte 0 : pas d'entrée de ce numéro"}}},
        {"IO24 bit out of range", "io24 17\n", {{1, "io24 17 : pas d'entrée de ce numéro"}}},
        {"input without number", "io24\n", {{1, "io24 sans numéro"}}},
        {"number replaced by a setting", "carte nom=x\n", {{1, "carte sans numéro"}}},
        {"unknown setting", "carte 1 couleur=rouge\n", {{1, "« couleur » : réglage inconnu"}}},
        {"word without =", "carte 1 inversée\n", {{1, "« inversée » : réglage sans « = »"}}},
        {"inversion neither oui nor non",
         "io24 2 inversée=peut-être\n",
         {{1, "io24 2 : inversée=peut-être : attendu oui ou non"}}},
        {"delay not a number",
         "carte 2 anti-rebond=vite\n",
         {{1, "carte 2 : anti-rebond=vite : attendu un nombre de millisecondes de 0 à 60000"}}},
        {"negative delay", "carte 2 retombée=-5\n", {{1, "retombée=-5 : attendu un nombre"}}},
        {"delay with a decimal point", "carte 2 retombée=1.5\n", {{1, "attendu un nombre"}}},
        {"delay in seconds", "carte 2 retombée=2s\n", {{1, "attendu un nombre"}}},
        {"delay too long", "carte 2 retombée=60001\n", {{1, "de 0 à 60000"}}},
        {"setting given twice",
         "carte 3 anti-rebond=1 anti-rebond=2\n",
         {{1, "« anti-rebond » donné deux fois"}}},
        {"name on the défaut line", "défaut nom=x\n", {{1, "pas de nom sur la ligne défaut"}}},
        {"empty name", "carte 1 nom=\"\"\n", {{1, "carte 1 : nom vide"}}},
        {"name too long", "carte 1 nom=" + std::string(61, 'x') + "\n", {{1, "nom trop long"}}},
        {"unclosed quote", "carte 1 nom=\"Gare voie 1\n", {{1, "guillemet \" non fermé"}}},
        {"not UTF-8 (Latin-1 é)",
         "carte 1 nom=Entr\xE9"
         "e\n",
         {{1, "enregistrez le fichier en UTF-8"}}},
        {"input described twice",
         "carte 1\n\ncarte 1 nom=x\n",
         {{3, "carte 1 déjà décrite ligne 1"}}},
        {"analog input twice",
         "carte analogique\nCARTE Analogique\n",
         {{2, "carte analogique déjà décrite ligne 1"}}},
        {"two défaut lines",
         "defaut retombée=1\ndéfaut retombée=2\n",
         {{2, "ligne défaut déjà donnée ligne 1"}}},
        {"every bad line, good lines between",
         "# entrées\ncarte 1 nom=A\ncarte 9\nio24 1 nom=B\nio24 1 nom=C\r\nx\n",
         {{3, "carte 9"}, {5, "io24 1 déjà décrite ligne 4"}, {6, "« x »"}}},
    };
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.name);
        const InputFileRead read = ParseInputFile(bad.content);
        EXPECT_FALSE(read.ok());
        EXPECT_FALSE(read.settings.has_value()) << "a refused file is never half applied";
        ASSERT_EQ(read.errors.size(), bad.errors.size());
        for (std::size_t i = 0; i < bad.errors.size(); ++i) {
            EXPECT_EQ(read.errors[i].line, bad.errors[i].first);
            // Only a fragment of each message is matched, so the wording around it may change
            // freely.
            EXPECT_NE(read.errors[i].text.find(bad.errors[i].second), std::string::npos)
                << read.errors[i].text;
        }
    }
}

// One file with what a hand-edited file holds: a leading UTF-8 byte-order mark, CR LF ends, extra
// spaces, a tab as separator, trailing comments, quoted names holding a comma or #, keywords in
// other cases or without accents, an ms suffix after 0, and a last line with no end.
TEST(InputFileTest, ReadsWhatAPersonWrites) {
    const InputFileRead read = ParseInputFile(
        "\xEF\xBB\xBF# Réseau du club\r\n"
        "défaut   anti-rebond=20 retombée=1500   # détecteurs d'occupation\r\n"
        "\r\n"
        "carte 1  nom=\"Gare, voie 1\"\r\n"
        "carte analogique nom=Tunnel inversée=oui anti-rebond=0ms\r\n"
        "io24 3\tnom=\"Canton #3\" retombée=0\r\n"
        "IO24 16 Nom=Dernier INVERSEE=NON Retombee=2500 AntiRebond=5\r\n"
        "carte 5");
    ASSERT_TRUE(read.ok()) << read.errors.front().text;
    ASSERT_TRUE(read.settings.has_value());
    const InputSettings& s = *read.settings;
    const auto expect = [](const InputSetting& got, const InputSetting& want) {
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.inverted, want.inverted);
        EXPECT_EQ(got.debounceMs, want.debounceMs);
        EXPECT_EQ(got.offDelayMs, want.offDelayMs);
    };
    // Indexes are one below the input numbers: board[0] is carte 1, whose name comes from its line
    // while both delays come from the défaut line; carte 2, never described, and carte 5,
    // described bare, get the same 20 and 1500.
    expect(s.board[0], {"Gare, voie 1", false, 20, 1500});
    expect(s.board[1], {"", false, 20, 1500});
    expect(s.board[4], {"", false, 20, 1500});
    expect(s.board[InputSettings::kBoardAnalog], {"Tunnel", true, 0, 1500});
    // io24 3 sets retombée=0, which overrides the défaut 1500 while its anti-rebond stays at 20;
    // the défaut line reaches the IO24 bits as well as the board.
    expect(s.io24[2], {"Canton #3", false, 20, 0});
    expect(s.io24[15], {"Dernier", false, 5, 2500});
    expect(s.io24[0], {"", false, 20, 1500});
    EXPECT_FALSE(s.Plain());
}

// An editor may end lines with LF, CR LF or CR alone (old Mac editors): all three end a line,
// so a comment on the first line never swallows the settings after it.
TEST(InputFileTest, EveryLineEndEndsALine) {
    struct Ends {
        const char* name;
        const char* end;
    };
    const std::vector<Ends> cases = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR alone", "\r"}};
    for (const Ends& ends : cases) {
        SCOPED_TRACE(ends.name);
        const std::string nl = ends.end;
        // The comment on the first line must stop at its line end, or the défaut line after it
        // would be taken as comment and board[0] would lack the 1500.
        const InputFileRead read =
            ParseInputFile("# Réseau du club" + nl + "défaut retombée=1500" + nl + nl +
                           "carte 1 nom=Quai" + nl + "io24 3 inversée=oui" + nl);
        ASSERT_TRUE(read.ok()) << read.errors.front().text;
        ASSERT_TRUE(read.settings.has_value());
        EXPECT_EQ(read.settings->board[0].name, "Quai");
        EXPECT_EQ(read.settings->board[0].offDelayMs, 1500);
        EXPECT_TRUE(read.settings->io24[2].inverted);

        const InputFileRead bad = ParseInputFile("# entrées" + nl + "carte 1" + nl + "carte 9");
        ASSERT_EQ(bad.errors.size(), 1u);
        EXPECT_EQ(bad.errors.front().line, 3) << "lines counted at every end";
    }
    // Mixed ends, as a file edited on two systems: CR LF is one end, not two.
    const InputFileRead mixed = ParseInputFile("# a\rcarte 1 nom=A\r\ncarte 2 nom=B\ncarte 7");
    ASSERT_EQ(mixed.errors.size(), 1u);
    EXPECT_EQ(mixed.errors.front().line, 4);
}

// Plain holds for an empty file, comments and blank lines alone, names alone, and a défaut line
// with no inversion and zero delays.
TEST(InputFileTest, NamesAloneOrZeroDelaysArePlain) {
    for (const char* content : {"", "# rien\n\n", "carte 1 nom=Quai\nio24 4 nom=Dépôt\n",
                                "défaut inversée=non anti-rebond=0 retombée=0\n"}) {
        SCOPED_TRACE(content);
        const InputFileRead read = ParseInputFile(content);
        ASSERT_TRUE(read.ok());
        ASSERT_TRUE(read.settings.has_value());
        EXPECT_TRUE(read.settings->Plain());
    }
}

TEST(InputFileTest, AbsentFileIsNoConditioningAndAnUnreadableOneIsRefused) {
    test::ScratchDirectory scratch;
    // No file gives success with no settings, unlike an empty file, which parses to plain
    // settings.
    const InputFileRead absent = ReadInputFile("entrees.txt");
    EXPECT_TRUE(absent.ok());
    EXPECT_FALSE(absent.settings.has_value());

    std::filesystem::create_directory("entrees.txt");
    const InputFileRead directory = ReadInputFile("entrees.txt");
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.errors.front().line, 0);
    EXPECT_EQ(DescribeInputFileError("entrees.txt", directory.errors.front()),
              "Fichier \"entrees.txt\" refusé : illisible (c'est un dossier)");
    std::filesystem::remove("entrees.txt");

    test::WriteFileBytes("entrees.txt", "carte 1 nom=A\ncarte 7\nio24 0\n");
    const InputFileRead bad = ReadInputFile("entrees.txt");
    EXPECT_EQ(SummarizeInputFileErrors("entrees.txt", bad.errors),
              "Fichier \"entrees.txt\" refusé : ligne 2 : carte 7 : pas d'entrée de ce numéro "
              "(attendu : défaut, carte 1 à 5, carte analogique ou io24 1 à 16) (et 1 autre(s) "
              "ligne(s) fausse(s))");
}

}  // namespace
}  // namespace retrosig
