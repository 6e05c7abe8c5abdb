// The program's texts in both their stored forms, and the UTF-8 / UTF-16
// conversions that names and consoles go through.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "messages.h"
#include "support.h"
#include "unicode.h"

using namespace testsupport;

namespace {

// Every text as a reader sees it, written here and not taken from the
// program: its Shift_JIS form must be exactly this text encoded by iconv,
// and its UTF-8 form exactly this text.
const std::vector<std::pair<Msg, std::string>> EXPECTED = {
    {Msg::Usage, "WAV ファイルを暗号化します.\n\n引数に <入力ファイル名> <出力ファイル名>を指定してください.\n\n"
                 "例 : sonvex  foo.wav  out.wav\n"},
    {Msg::Converted, "\n[%s] を [%s] へ変換しました.\n"},
    {Msg::InOpenFailed, " %sをオープンできません.\n"},
    {Msg::FileName, "\nファイル名[%s]\n"},
    {Msg::HeaderShort, " %ld で読み込み失敗.\n"},
    {Msg::NoWave, "'WAVE' が無い.\n"},
    {Msg::NotRiff, "'RIFF' フォーマットでない.\n"},
    {Msg::FmtLength, " \"fmt \"の長さ: %ld [bytes]\n"},
    {Msg::DataLength, "\n \"data\" の長さ: %ld [bytes]\n"},
    {Msg::ChunkLength, " \"%c%c%c%c\"の長さ: %ld [bytes]\n"},
    {Msg::NoMemory, "メモリが確保できません.\n"},
    {Msg::ReadFailed, "読み込みに失敗しました.\n"},
    {Msg::NoFmtChunk, "'fmt ' チャンクが無い.\n"},
    {Msg::NoDataChunk, "'data' チャンクが無い.\n"},
    {Msg::PlayTime, "\n 時間=%.3f\n"},
    {Msg::FmtFormatTag, "             データ形式: %u (1 = PCM)\n"},
    {Msg::FmtChannels, "           チャンネル数: %u\n"},
    {Msg::FmtSampleRate, "     サンプリング周波数: %lu [Hz]\n"},
    {Msg::FmtByteRate, "          バイト数 / 秒: %lu [bytes/sec]\n"},
    {Msg::FmtBlockAlign, " バイト数×チャンネル数: %u [bytes]\n"},
    {Msg::FmtBits, "    ビット数 / サンプル: %u [bits/sample]\n"},
    {Msg::OnlyPcm, "\nこのプログラムは無圧縮PCMのみを対象とします.\n"},
    {Msg::FormatTagIs, "このwavファイルの形式は %04X です．\n"},
    {Msg::Only8And16Bits, "\nこのプログラムは8/16ビットサンプリングされたものを対象とします\n"},
    {Msg::BitsIs, "このwavファイルの bits/secは %d です．\n"},
    {Msg::OnlyChannels, "\nこのプログラムは1チャンネル以上のものを対象とします\n"},
    {Msg::ChannelsIs, "このwavファイルの チャンネル数は %u です．\n"},
    {Msg::OutOpenFailed, "%s をオープンできません.\n"},
    {Msg::HeaderWriteFailed, "ヘッダを書き込めません: %s\n"},
    {Msg::WriteFailed, "書き込みにに失敗しました.\n"},
    {Msg::DataWriteError, "wavDataWriteでエラー発生.\n"},
    {Msg::BackupExists, "%s のバックアップ %s が残っているので, 変換をやめました.\n"},
    {Msg::FileDamaged, "%s の書き直しに失敗し, 元に戻すこともできませんでした. 元のファイルは %s にあります.\n"},
    {Msg::LockWaiting, "%s はほかのプログラムが使用中です. 終わるまで待ちます.\n"},
    {Msg::LockGaveUp, "%s はほかのプログラムが使用したままなので, 変換をやめました.\n"},
    {Msg::ChangedMeanwhile, "%s は読み込んだ後にほかのプログラムが変更したので, 書き換えませんでした.\n"},
    {Msg::BackupIsLink, "%s のバックアップを置く %s にシンボリックリンクがあるので, 変換をやめました.\n"},
    {Msg::BackupIsNotFile, "%s のバックアップを置く %s に通常のファイルでないものがあるので, 変換をやめました.\n"},
    {Msg::BackupIsForeign,
     "%s のバックアップを置く %s に, このプログラムが作ったのではないファイル (持ち主かリンクの数が違うもの) があるので, "
     "変換をやめました.\n"},
    {Msg::HardLinked, "%s にはほかのハードリンクがあるため, 上書き変換できません.\n"},
    {Msg::ReadOnly, "%s は読み取り専用なので, 書き換えませんでした.\n"},
    {Msg::InputChanged, "%s は読み込んでいる間にほかのプログラムが変更したので, 変換をやめました.\n"},
    {Msg::HelperLeft, "警告: 変換は終わりましたが, 作業用のファイル %s を削除できませんでした. 削除してかまいません.\n"},
};

// Each Msg is checked in both stored forms: the Shift_JIS form must equal sjis(text), the helper's
// encoding of the expected UTF-8, and the UTF-8 form must equal the text itself.
TEST(Messages, BothFormsOfEveryTextSayTheSame)
{
    // Without CP932 in the C library, sjis() cannot produce the expected bytes, so the test skips
    // rather than fail on every text.
    if (!canEncodeShiftJis()) {
        GTEST_SKIP() << "no CP932 in this C library (a static cross build has no conversion modules); "
                        "the native build checks the texts";
    }
    // The entry count must equal Msg::Count, so a text added without an entry here fails at once
    // rather than going unchecked.
    ASSERT_EQ(EXPECTED.size(), static_cast<size_t>(Msg::Count)) << "a text without its expectation";
    for (const auto& [message, text] : EXPECTED) {
        // The numeric index goes into each failure message to show which text differs, since the
        // enum name is not printed.
        const auto index = static_cast<int>(message);
        EXPECT_EQ(msgText(message, MsgForm::ShiftJis), sjis(text)) << "text " << index;
        EXPECT_EQ(msgText(message, MsgForm::Utf8), text) << "text " << index;
    }
}

// Decodes the bytes as WTF-8 to UTF-16 and writes each unit as four hex digits and a space, so "𠮷"
// gives "D842 DFB7 "; it also makes raw bytes readable in failure messages.
std::string utf16Units(const std::string& wtf8)
{
    const std::u16string units = wtf8ToUtf16(wtf8.data(), wtf8.size());
    std::string hex;
    for (const char16_t unit : units) {
        // Eight bytes hold four hex digits, the space and the terminator; a char16_t never exceeds
        // 0xFFFF, so four digits always suffice.
        char word[8];
        std::snprintf(word, sizeof word, "%04X ", static_cast<unsigned>(unit));
        hex += word;
    }
    return hex;
}

// Windows names go UTF-16 -> WTF-8 -> UTF-16 unchanged, a lone surrogate
// (which Windows allows in a name) included.
TEST(Unicode, NamesTravelThroughWtf8Unchanged)
{
    // Besides plain, accented and Japanese names, these include characters beyond U+FFFF that need
    // surrogate pairs, a high surrogate alone between letters, and a low surrogate followed by a
    // high one, which are two lone surrogates rather than a pair.
    const std::vector<std::u16string> names = {u"a.wav", u"録音.wav", u"café", u"𠮷野.wav", u"音楽🎵.wav",
                                               std::u16string{u'a', char16_t(0xD800), u'b'},
                                               std::u16string{char16_t(0xDC00), char16_t(0xD800)}};
    for (const auto& name : names) {
        // The round trip must give back exactly the same units, the lone surrogates included.
        const std::string wtf8 = utf16ToWtf8(name.data(), name.size());
        EXPECT_EQ(wtf8ToUtf16(wtf8.data(), wtf8.size()), name) << wtf8;
    }
    EXPECT_EQ(utf16Units("𠮷"), "D842 DFB7 ");
    // The invalid byte 0xFF becomes U+FFFD and decoding resumes at the next byte, so the 'b' after
    // it survives.
    EXPECT_EQ(utf16Units("a\xff" "b"), "0061 FFFD 0062 ");
}

TEST(Unicode, DecodingRefusesWhatIsNotUtf8)
{
    // taken is the number of bytes utf8Decode consumed; 0 means the sequence was refused.
    struct Case {
        std::string bytes;
        size_t taken;  // 0: refused
        uint32_t codePoint;
    };
    const std::vector<Case> cases = {
        {"A", 1, 0x41},           {"\xc3\xa9", 2, 0xE9},          {"\xe9\x8c\xb2", 3, 0x9332},
        {"\xf0\xa0\xae\xb7", 4, 0x20BB7}, {"\xc2\x9b", 2, 0x9B},  // C1 CSI: well formed, a control
        {"\xc0\xaf", 0, 0},       {"\xe0\x80\xaf", 0, 0},         // overlong
        {"\xed\xa0\x80", 0, 0},   // a surrogate, not UTF-8
        {"\xf4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\x9b", 0, 0},           {"\xe9\x8c", 0, 0},             // lone continuation, cut short
    };
    for (const auto& c : cases) {
        uint32_t codePoint = 0;
        // With the last argument false, surrogate code points are refused; codePoint is compared
        // only for accepted sequences.
        EXPECT_EQ(utf8Decode(c.bytes.data(), c.bytes.size(), codePoint, false), c.taken) << utf16Units(c.bytes);
        if (c.taken) {
            EXPECT_EQ(codePoint, c.codePoint);
        }
    }
    uint32_t surrogate = 0;
    // With the last argument true, ED A0 80 is taken as U+D800, the form WTF-8 uses to carry a
    // lone surrogate.
    EXPECT_EQ(utf8Decode("\xed\xa0\x80", 3, surrogate, true), 3u);
    EXPECT_EQ(surrogate, 0xD800u);
    // C1 controls such as 0x9B and DEL count as controls, while 0xA0 just past the C1 range does
    // not.
    EXPECT_TRUE(isControl(0x9B));
    EXPECT_TRUE(isControl(0x7F));
    EXPECT_FALSE(isControl(0xA0));
}

}  // namespace
