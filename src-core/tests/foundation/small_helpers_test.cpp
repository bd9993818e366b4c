#include <fstream>

#include <gtest/gtest.h>

#include "foundation/clock.hpp"
#include "foundation/file_time.hpp"
#include "foundation/hex.hpp"
#include "foundation/json.hpp"
#include "foundation/path_text.hpp"
#include "foundation/person_text.hpp"
#include "foundation/stable_hash.hpp"
#include "foundation/text_clean.hpp"
#include "foundation/utf8.hpp"
#include "foundation/uuid.hpp"
#include "support/temp_dir.hpp"

namespace zolk {
namespace {

TEST(TextClean, StripAndBlankControlCharacters)
{
    EXPECT_EQ(strip_control_chars_max("a\x01" "b\x02" "c", 2), "ab");
    EXPECT_EQ(strip_control_chars_max("abc", 0), "");
    EXPECT_EQ(strip_control_chars("x\u0085y\u00A0z\x7F"), "xy\u00A0z");
    EXPECT_EQ(blank_control_chars("a\tb\nc\u0085d\u00A0"), "a b c d\u00A0");
    // Multi-byte characters are never split.
    EXPECT_EQ(strip_control_chars_max("ñandú", 3), "ñan");
}

TEST(Hex, LowerCaseHighNibbleFirst)
{
    std::string out = "x";
    std::uint8_t const bytes[] = {0x00, 0xAB, 0xFF};
    hex_lower(bytes, out);
    EXPECT_EQ(out, "x00abff");
}

TEST(StableTextHash, MatchesSipHash13WithZeroKeysAndTrailingFF)
{
    // Reference values computed with an independent SipHash-1-3 implementation.
    EXPECT_EQ(stable_text_hash(""), 3476900567878811119ULL);
    EXPECT_EQ(stable_text_hash("a"), 8186225505942432243ULL);
    EXPECT_EQ(stable_text_hash("hello world"), 8170069951894177743ULL);
    EXPECT_EQ(stable_text_hash("ñandú"), 13703768748195891418ULL);
    EXPECT_EQ(stable_text_hash("0123456789abcdef-seventeen"), 12708998929304264033ULL);
}

TEST(PathText, VerbatimPrefixes)
{
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\\\\\?\\C:\\Users\\x\\"), "C:/Users/x");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\"), "C:");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\server\\share"), "UNC/server/share");
    EXPECT_EQ(normalize_verbatim_path("\\\\?\\C:\\a"), "C:\\a");
    EXPECT_EQ(normalize_verbatim_path("\\\\?\\UNC\\s\\x"), "\\\\?\\UNC\\s\\x");
    EXPECT_EQ(normalize_verbatim_path("/home/a"), "/home/a");
}

TEST(PersonText, ProgramPrefixesAfterLeadingBlanksAreNotThePersons)
{
    EXPECT_FALSE(is_person_written_text("   Aviso de la rutina diaria"));
    EXPECT_FALSE(is_person_written_text("Mensaje de «Otro»"));
    EXPECT_FALSE(is_person_written_text(" \u3000 "));
    EXPECT_FALSE(is_person_written_text(""));
    EXPECT_TRUE(is_person_written_text("Rutina nueva"));
    EXPECT_TRUE(is_person_written_text("hola"));
}

TEST(Json, StrictEqualityTellsIntegersFromFloats)
{
    EXPECT_FALSE(json_strict_equal(Json(7), Json(7.0)));
    EXPECT_TRUE(json_strict_equal(Json(7), Json(7u)));
    EXPECT_FALSE(json_strict_equal(Json(-1), Json(static_cast<std::uint64_t>(-1))));
    EXPECT_TRUE(json_strict_equal(Json::parse(R"({"a":[1,{"b":2.5}]})"), Json::parse(R"({"a":[1,{"b":2.5}]})")));
    EXPECT_FALSE(json_strict_equal(Json::parse(R"({"a":[1]})"), Json::parse(R"({"a":[1.0]})")));
}

TEST(Json, ItemsAnyIdComparesOnlyTextIds)
{
    std::vector<Json> items{Json{{"id", 7}}, Json("7"), Json{{"name", "7"}}};
    EXPECT_FALSE(json_items_any_id(items, "7"));
    items.push_back(Json{{"id", "7"}});
    EXPECT_TRUE(json_items_any_id(items, "7"));
}

TEST(Json, CompactTextIsSortedAndReplacesInvalidUtf8)
{
    Json value = {{"b", 1}, {"a", std::string("x\xff")}};
    EXPECT_EQ(compact_json(value), "{\"a\":\"x\xEF\xBF\xBD\",\"b\":1}");
}

TEST(Json, OutsideInputIsDepthCapped)
{
    std::string deep(200, '[');
    deep += std::string(200, ']');
    EXPECT_FALSE(parse_json(deep).has_value());
    EXPECT_TRUE(parse_json("[[[\"[[[[\"]]]", 3).has_value());
    EXPECT_FALSE(parse_json("{\"a\":").has_value());
}

TEST(Uuid, AcceptedFormsAndGeneratedShape)
{
    for (std::string_view text : {"00000000-0000-0000-0000-000000000000", "00000000000000000000000000000000",
                                  "{00000000-0000-0000-0000-000000000000}",
                                  "urn:uuid:00000000-0000-0000-0000-000000000000",
                                  "A1B2C3D4-E5F6-4a7b-8c9d-0e1f2a3b4c5d"})
        EXPECT_TRUE(is_uuid_text(text)) << text;
    for (std::string_view text : {"00000000-0000-0000-0000-00000000000", "URN:UUID:00000000-0000-0000-0000-000000000000",
                                  "0000000-00000-0000-0000-000000000000", "g0000000000000000000000000000000", ""})
        EXPECT_FALSE(is_uuid_text(text)) << text;
    auto const id = new_uuid_v4();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_TRUE(is_uuid_text(id));
    EXPECT_NE(id, new_uuid_v4());
}

TEST(Utf8, TrimCountAndLower)
{
    EXPECT_EQ(trim_unicode_white_space("\u00A0 hola mundo\u3000\n"), "hola mundo");
    EXPECT_EQ(utf8_length("ñandú"), 5u);
    EXPECT_EQ(utf8_prefix("ñandú", 2), "ña");
    EXPECT_EQ(unicode_lower("AccessTOKEN\u212A"), "accesstokenk");
    EXPECT_EQ(to_valid_utf8("a\xC3"), "a\uFFFD");
}

TEST(FileTime, MissingFileIsZero)
{
    testing::TempDir dir;
    EXPECT_EQ(file_mtime_ms(dir / "nope"), 0);
    std::ofstream(dir / "f") << "x";
    EXPECT_GT(file_mtime_ms(dir / "f"), 1'600'000'000'000);
}

TEST(Clock, SystemClockReadsAfter2020)
{
    EXPECT_GT(now_unix_ms(), 1'600'000'000'000);
    EXPECT_GT(unix_now_secs(), 1'600'000'000.0);
}

}  // namespace
}  // namespace zolk
