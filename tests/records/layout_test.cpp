// The 61-byte record as it lies on disk, and names as the door compares them.
#include "records_fixture.h"

#include <cstring>

namespace {

TEST(RecordLayout, FieldsAtTheirOffsetsLittleEndian) {
    File_st record{};
    std::strcpy(record.name, "Ann");
    record.high_score = 0x01020304;
    record.current_score = -2; // two's complement: FE FF FF FF
    record.today_games = 0x0506;
    record.total_games = -1;
    record.last_time_in_door = {59, 23, 99, 58};
    record.last_date = {2026, 31, 12};
    const std::string bytes = record_bytes(record);
    ASSERT_EQ(bytes.size(), 61u);

    struct Field {
        std::size_t offset;
        std::string expected;
    };
    const Field fields[] = {
        {0, std::string("Ann\0\0\0", 6)},
        {40, std::string("\0", 1)},
        {41, "\x04\x03\x02\x01"},
        {45, "\xFE\xFF\xFF\xFF"},
        {49, "\x06\x05"},
        {51, "\xFF\xFF"},
        {53, "\x3B\x17\x63\x3A"}, // minute, hour, hundredths, second
        {57, "\xEA\x07"},
        {59, "\x1F"},
        {60, "\x0C"},
    };
    for (const Field& field : fields)
        EXPECT_EQ(bytes.substr(field.offset, field.expected.size()), field.expected)
            << "offset " << field.offset;

    const File_st back = record_of(bytes);
    EXPECT_EQ(record_bytes(back), bytes);
    EXPECT_EQ(back.current_score, -2);
    EXPECT_EQ(back.total_games, -1);
    EXPECT_EQ(back.last_date.da_year, 2026);
    EXPECT_EQ(back.last_date.da_mon, 12);
}

TEST(RecordLayout, ExtremeValuesSurviveTheRoundTrip) {
    File_st record{};
    record.high_score = INT32_MIN;
    record.current_score = INT32_MAX;
    record.today_games = INT16_MIN;
    record.total_games = INT16_MAX;
    record.last_date.da_day = -128;
    const File_st back = record_of(record_bytes(record));
    EXPECT_EQ(back.high_score, INT32_MIN);
    EXPECT_EQ(back.current_score, INT32_MAX);
    EXPECT_EQ(back.today_games, INT16_MIN);
    EXPECT_EQ(back.total_games, INT16_MAX);
    EXPECT_EQ(back.last_date.da_day, -128);
}

TEST(RecordLayout, NameWithoutTerminatorIsCutNotOverrun) {
    std::string bytes(61, '\0');
    std::memset(bytes.data(), 'X', 41); // no terminating zero anywhere in the name
    bytes[41] = 7;
    File_st record{};
    record_from_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), &record);
    EXPECT_EQ(strnlen(record.name, sizeof record.name), 40u);
    EXPECT_EQ(record.high_score, 7);
}

TEST(RecordLayout, BytesAfterTheNameTerminatorAreKept) {
    // Records made by other programs may carry bytes after the name; a record read and
    // written back is the same record.
    std::string bytes = record_bytes("Bo", 10);
    bytes[5] = 'q';
    EXPECT_EQ(record_bytes(record_of(bytes)), bytes);
}

TEST(RecordNames, ComparedLikeTheDoorAlwaysHas) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"John Doe", "john doe", true},
        {"JOHN DOE", "John Doe", true},
        {"John Doe", "John Doe ", false},
        {"John", "Johnny", false},
        {"", "", true},
        {"", "a", false},
        {"\xC4rger", "\xE4rger", false}, // only ASCII letters fold
        {"[x]", "{X}", false},           // neither do the bytes beside them
        {"a@b", "A@B", true},
    };
    for (const Case& c : cases) {
        char a[41] = {};
        char b[41] = {};
        std::strncpy(a, c.a, 40);
        std::strncpy(b, c.b, 40);
        EXPECT_EQ(names_match(a, b), c.same) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(names_match(b, a), c.same) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(RecordNames, UnterminatedNamesStopAtTheField) {
    char a[41];
    char b[41];
    std::memset(a, 'z', sizeof a);
    std::memset(b, 'Z', sizeof b);
    EXPECT_TRUE(names_match(a, b)); // and ASan sees no byte past the 41
    b[40] = 'y';
    EXPECT_FALSE(names_match(a, b));
}

} // namespace
