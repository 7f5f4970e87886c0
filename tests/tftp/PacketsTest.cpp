// The wire vocabulary: exact bytes of what the server builds, how it reads requests'
// fields, mode words, the "blksize" and "tsize" options, the integer text rules and error codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tftp/ErrorPackets.h"
#include "tftp/Errors.h"
#include "tftp/Packets.h"

using namespace quarnel;
using namespace std::literals;

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string text;
    for (const int v : values) {
        text += static_cast<char>(v);
    }
    return text;
}

struct PacketCase {
    const char* name;
    std::string built;
    std::string expected;
};

TEST(Packets, BuildExactBytes)
{
    const std::vector<PacketCase> cases = {
        {"PackWord(5)", PackWord(5), Bytes({0, 5})},
        {"PackWord(65535)", PackWord(65535), Bytes({0xFF, 0xFF})},
        {"BuildAck(258)", BuildAck(258), Bytes({0, 4, 1, 2})},
        {"BuildAck(0)", BuildAck(0), Bytes({0, 4, 0, 0})},
        {"OACK 1024", BuildOptionAck(1024), Bytes({0, 6}) + "blksize"s + Bytes({0}) + "1024" + Bytes({0, 0})},
        {"OACK 65464", BuildOptionAck(65464), Bytes({0, 6}) + "blksize"s + Bytes({0}) + "65464" + Bytes({0, 0})},
        {"OACK blksize alone, closing zero", BuildOptionAck(1468, std::nullopt, true),
            Bytes({0, 6}) + "blksize"s + Bytes({0}) + "1468" + Bytes({0, 0})},
        {"OACK blksize alone, RFC 2347", BuildOptionAck(1468, std::nullopt, false),
            Bytes({0, 6}) + "blksize"s + Bytes({0}) + "1468" + Bytes({0})},
        {"OACK blksize then tsize, closing zero", BuildOptionAck(1432, 3148008, true),
            Bytes({0, 6}) + "blksize"s + Bytes({0}) + "1432" + Bytes({0}) + "tsize" + Bytes({0}) + "3148008" + Bytes({0, 0})},
        {"OACK blksize then tsize, RFC 2347", BuildOptionAck(1432, 3148008, false),
            Bytes({0, 6}) + "blksize"s + Bytes({0}) + "1432" + Bytes({0}) + "tsize" + Bytes({0}) + "3148008" + Bytes({0})},
        {"OACK tsize alone", BuildOptionAck(std::nullopt, 0, false), Bytes({0, 6}) + "tsize"s + Bytes({0}) + "0" + Bytes({0})},
        {"OACK tsize past 4 GiB", BuildOptionAck(std::nullopt, int64_t{5} << 30, false),
            Bytes({0, 6}) + "tsize"s + Bytes({0}) + "5368709120" + Bytes({0})},
        {"no OACK without options", BuildOptionAck(std::nullopt, std::nullopt, true), ""},
        {"ERROR x.bin", BuildErrorPacket(2, "Access to x.bin denied"),
            Bytes({0, 5, 0, 2}) + "Access to x.bin denied" + Bytes({0})},
        {"ERROR bytes as they are", BuildErrorPacket(0, "\xD0\x9E\x01"), Bytes({0, 5, 0, 0, 0xD0, 0x9E, 0x01, 0})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.built, c.expected) << c.name;
    }
    EXPECT_EQ(BuildOptionAck(1024).size(), 16u);
}

TEST(Packets, UnpackWordReadsBigEndianAndRefusesShortInput)
{
    EXPECT_EQ(UnpackWord(Bytes({1, 2})), 258);
    EXPECT_EQ(UnpackWord(Bytes({0xFF, 0xFE, 0x77})), 65534);
    EXPECT_THROW(UnpackWord(Bytes({1})), EReadError);
    EXPECT_THROW(UnpackWord(""), EReadError);
}

TEST(Packets, TextFieldsStopAtZeroOrAtTheEnd)
{
    std::string_view rest = "x.bin\0octet\0tail"sv;
    EXPECT_EQ(TakeTextField(rest), "x.bin");
    EXPECT_EQ(TakeTextField(rest), "octet");
    EXPECT_EQ(TakeTextField(rest), "tail");
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(TakeTextField(rest), "");
    std::string_view zeroFirst = "\0abc"sv;
    EXPECT_EQ(TakeTextField(zeroFirst), "");
    EXPECT_EQ(zeroFirst, "abc");
}

TEST(Packets, ModeWordsIgnoreCaseButMustBeWhole)
{
    const std::vector<std::pair<std::string, TransferMode>> accepted = {
        {"octet", ModeOctet},
        {"OCTET", ModeOctet},
        {"binary", ModeOctet},
        {"BINARY", ModeOctet},
        {"netascii", ModeNetAscii},
        {"NetAscii", ModeNetAscii},
    };
    for (const auto& [word, mode] : accepted) {
        EXPECT_EQ(ModeFromWord(word), mode) << word;
    }
    for (const std::string word : {"mail", "", "octets", "octe", "net ascii", "octet "}) {
        try {
            ModeFromWord(word);
            ADD_FAILURE() << "accepted \"" << word << "\"";
        } catch (const ETFTPIllegalOperation& failure) {
            EXPECT_EQ(failure.Message(), "Unsupported transfer mode: \"" + word + "\"");
            EXPECT_EQ(ErrorCodeFor(failure), 4);
        }
    }
}

struct OptionCase {
    const char* name;
    std::string options; // what follows the mode word and its zero byte
    int32_t expected; // requested size; ignored when failure is set
    const char* failure = nullptr;
    bool transferSize = false;
};

TEST(Packets, OptionsAnywhereInAnyLetterCase)
{
    const std::vector<OptionCase> cases = {
        {"plain",
            "blksize\0"s
            "1024\0"s,
            1024},
        {"no closing zero",
            "blksize\0"s
            "1468",
            1468},
        {"tsize after the value",
            "blksize\0"s
            "1024\0tsize\0"s
            "0\0"s,
            1024, nullptr, true},
        {"nothing left", "", 0},
        {"upper case",
            "BLKSIZE\0"s
            "1024\0"s,
            1024},
        {"mixed case, tsize too",
            "BlkSize\0"s
            "1024\0TSize\0"s
            "0\0"s,
            1024, nullptr, true},
        {"after another option",
            "tsize\0"s
            "0\0blksize\0"s
            "1024\0"s,
            1024, nullptr, true},
        {"U-Boot: timeout first",
            "timeout\0"s
            "5\0blksize\0"s
            "1468\0"s,
            1468},
        {"iPXE: tsize after",
            "blksize\0"s
            "1432\0tsize\0"s
            "0\0"s,
            1432, nullptr, true},
        {"after windowsize, which is ignored",
            "windowsize\0"s
            "8\0blksize\0"s
            "1024\0"s,
            1024},
        {"a value that reads blksize is a value",
            "timeout\0"s
            "blksize\0"s,
            0},
        {"the first of two counts",
            "blksize\0"s
            "1024\0blksize\0"s
            "2048\0"s,
            1024},
        {"an unknown option's value is not converted",
            "timeout\0"s
            "abc\0"s,
            0},
        {"tsize alone", "tsize\0"s "0\0"s, 0, nullptr, true},
        {"tsize at the very end, upper case", "TSIZE", 0, nullptr, true},
        {"tsize as a value is not asked",
            "timeout\0"s
            "tsize\0"s,
            0},
        {"bad value after another option",
            "timeout\0"s
            "5\0blksize\0"s
            "abc\0"s,
            0, "'abc' is not a valid integer value"},
        {"longer name",
            "blksizes\0"s
            "1024\0"s,
            0},
        {"shorter name", "blksiz", 0},
        {"negative passed on",
            "blksize\0"s
            "-5\0"s,
            -5},
        {"leading spaces",
            "blksize\0"s
            "  100\0"s,
            100},
        {"hex 0x",
            "blksize\0"s
            " 0x10\0"s,
            16},
        {"hex 0X",
            "blksize\0"s
            "0X400\0"s,
            1024},
        {"hex dollar",
            "blksize\0"s
            "$20\0"s,
            32},
        {"plus sign",
            "blksize\0"s
            "+512\0"s,
            512},
        {"largest",
            "blksize\0"s
            "2147483647\0"s,
            2147483647},
        {"smallest",
            "blksize\0"s
            "-2147483648\0"s,
            INT32_MIN},
        {"letters",
            "blksize\0"s
            "abc\0"s,
            0, "'abc' is not a valid integer value"},
        {"empty value",
            "blksize\0"s
            "\0"s,
            0, "'' is not a valid integer value"},
        {"name at the very end", "blksize", 0, "'' is not a valid integer value"},
        {"overflow",
            "blksize\0"s
            "2147483648\0"s,
            0, "'2147483648' is not a valid integer value"},
        {"hex overflow",
            "blksize\0"s
            "$80000000\0"s,
            0, "'$80000000' is not a valid integer value"},
        {"trailing space",
            "blksize\0"s
            "12 \0"s,
            0, "'12 ' is not a valid integer value"},
        {"sign only",
            "blksize\0"s
            "-\0"s,
            0, "'-' is not a valid integer value"},
        {"hex prefix only",
            "blksize\0"s
            "0x\0"s,
            0, "'0x' is not a valid integer value"},
        {"hex digit in decimal",
            "blksize\0"s
            "12a\0"s,
            0, "'12a' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        if (c.failure == nullptr) {
            EXPECT_EQ(RequestedBlockSize(c.options), c.expected) << c.name;
            EXPECT_EQ(ParseRequestedOptions(c.options).BlockSize, c.expected) << c.name;
            EXPECT_EQ(ParseRequestedOptions(c.options).TransferSize, c.transferSize) << c.name;
            continue;
        }
        try {
            RequestedBlockSize(c.options);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const EConvertError& failure) {
            EXPECT_EQ(failure.Message(), c.failure) << c.name;
            EXPECT_EQ(ErrorCodeFor(failure), 0) << c.name;
        }
    }
}

// Only a request that starts with a lower-case "blksize" is one that has always had an
// OACK, with the closing zero byte its peers know.
TEST(Packets, BlockSizeFirstIsTheLowerCaseNameInTheFirstPosition)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"blksize\0"s "1024\0"s, true},
        {"blksize\0"s "1432\0tsize\0"s "0\0"s, true},
        {"blksize\0"s "100\0"s, true},
        {"BLKSIZE\0"s "1024\0"s, false},
        {"tsize\0"s "0\0blksize\0"s "512\0"s, false},
        {"timeout\0"s "5\0blksize\0"s "1468\0"s, false},
        {"timeout\0"s "blksize\0"s, false},
        {"", false},
    };
    for (const auto& [options, first] : cases) {
        EXPECT_EQ(ParseRequestedOptions(options).BlockSizeFirst, first) << options;
    }
}

// U-Boot, iPXE and curl each list the same options in an order of their own.
TEST(Packets, OptionsInEveryOrderGiveTheSameRequest)
{
    std::vector<std::string> options = {"blksize\0"s "1468\0"s, "tsize\0"s "0\0"s, "timeout\0"s "5\0"s};
    std::sort(options.begin(), options.end());
    int orders = 0;
    do {
        const std::string joined = options[0] + options[1] + options[2];
        const TRequestedOptions parsed = ParseRequestedOptions(joined);
        EXPECT_EQ(parsed.BlockSize, 1468) << orders;
        EXPECT_TRUE(parsed.TransferSize) << orders;
        ++orders;
    } while (std::next_permutation(options.begin(), options.end()));
    EXPECT_EQ(orders, 6);
}

TEST(Packets, AcceptedBlockSizeHasAFloorAndACeiling)
{
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {0, 512},
        {-5, 512},
        {1, 512},
        {100, 512},
        {511, 512},
        {512, 512},
        {513, 513},
        {1024, 1024},
        {1468, 1468},
        {65464, 65464},
        {65465, 65464},
        {100000, 65464},
        {2147483647, 65464},
    };
    for (const auto& [requested, accepted] : cases) {
        EXPECT_EQ(AcceptedBlockSize(requested), accepted) << requested;
    }
}

TEST(Packets, BlockSizeIsAcknowledgedOnlyWhereAClientMayAcceptIt)
{
    // An OACK never carries more than was asked for, which RFC 2348 has a client refuse.
    const std::vector<std::pair<int32_t, bool>> cases = {
        {-2147483647 - 1, false},
        {-1, false},
        {0, false},
        {1, true},
        {7, true},
        {8, false},
        {100, false},
        {511, false},
        {512, true},
        {513, true},
        {65464, true},
        {65465, true},
        {2147483647, true},
    };
    for (const auto& [requested, acknowledged] : cases) {
        EXPECT_EQ(AcknowledgesBlockSize(requested), acknowledged) << requested;
    }
}

TEST(Packets, ErrorCodeFollowsTheClassTree)
{
    struct CodeCase {
        const char* name;
        std::function<void()> raise;
        uint16_t code;
    };
    const std::vector<CodeCase> cases = {
        {"file not found", [] { throw ETFTPFileNotFound("a"); }, 1},
        {"access violation", [] { throw ETFTPAccessViolation("b"); }, 2},
        {"allocation exceeded", [] { throw ETFTPAllocationExceeded("c"); }, 3},
        {"illegal operation", [] { throw ETFTPIllegalOperation("d"); }, 4},
        {"plain TFTP failure", [] { throw ETFTPException("e"); }, 0},
        {"network failure", [] { throw ENetException("f"); }, 0},
        {"stream read failure", [] { throw EReadError(); }, 0},
        {"write failure", [] { throw EWriteError(); }, 0},
        {"open failure", [] { throw EFOpenError("g"); }, 0},
        {"abort", [] { throw EAbort(); }, 0},
        {"conversion", [] { throw EConvertError("h"); }, 0},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
        } catch (const Exception& failure) {
            EXPECT_EQ(ErrorCodeFor(failure), c.code) << c.name;
        }
    }
}

// Records what would go on the wire, so the send routines can be checked byte for byte.
class RecordingSender : public TDatagramSender {
public:
    void SendTo(const std::string& peerIP, int peerPort, const uint8_t* data, size_t size) override
    {
        ip = peerIP;
        port = peerPort;
        packet.assign(reinterpret_cast<const char*>(data), size);
    }
    std::string ip;
    int port = 0;
    std::string packet;
};

TEST(Packets, SendExceptionErrorCarriesCodeAndMessage)
{
    RecordingSender sender;
    SendExceptionError(sender, "127.0.0.9", 4321, ETFTPAccessViolation("Access to x.bin denied"));
    EXPECT_EQ(sender.ip, "127.0.0.9");
    EXPECT_EQ(sender.port, 4321);
    EXPECT_EQ(sender.packet, Bytes({0, 5, 0, 2}) + "Access to x.bin denied" + Bytes({0}));

    SendExceptionError(sender, "127.0.0.9", 4321, EReadError());
    EXPECT_EQ(sender.packet, Bytes({0, 5, 0, 0}) + "Stream read error" + Bytes({0}));

    SendErrorPacket(sender, "127.0.0.2", 7, 3, "disk full");
    EXPECT_EQ(sender.packet, Bytes({0, 5, 0, 3}) + "disk full" + Bytes({0}));
}

} // namespace
