/*
 * Turns each message into text for the stream it goes to and writes it there. TEXTS holds every
 * message in two spellings, indexed by its Msg value: Shift_JIS bytes for a byte stream and UTF-8
 * for a terminal or console, as streamKindOf decides. textFormat fills in the text's conversions
 * itself, so each %s goes through nameAsBytes or nameAsCharacters instead of reaching the stream
 * as given. msgOut and msgErr collect the arguments and hand them to msgWrite. msgErr first
 * flushes standard output, so the two streams keep their order.
 */
#include "messages.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console.h"
#include "unicode.h"

namespace {

// One message's two spellings, chosen by msgText through MsgForm; both hold the same conversions
// in the same order, since one argument list fills either.
struct MsgForms {
    const char* shiftJis;
    const char* utf8;
};

// In the order of Msg. The Shift_JIS bytes are spelled out so that they do
// not depend on the compiler's character sets; a test checks that both forms
// of every text say the same.
const MsgForms TEXTS[] = {
    // Usage
    {"WAV \x83t\x83@\x83""C\x83\x8B\x82\xF0\x88\xC3\x8D\x86\x89\xBB\x82\xB5\x82\xDC\x82\xB7.\n\n\x88\xF8\x90\x94\x82\xC9 <\x93\xFC\x97\xCD\x83t\x83@\x83""C\x83\x8B\x96\xBC> <\x8Fo\x97\xCD\x83t\x83@\x83""C\x83\x8B\x96\xBC>\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2.\n\n\x97\xE1 : sonvex  foo.wav  out.wav\n",
     u8"WAV ファイルを暗号化します.\n\n引数に <入力ファイル名> <出力ファイル名>を指定してください.\n\n例 : sonvex  foo.wav  out.wav\n"},
    // Converted
    {"\n[%s] \x82\xF0 [%s] \x82\xD6\x95\xCF\x8A\xB7\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n",
     u8"\n[%s] を [%s] へ変換しました.\n"},
    // InOpenFailed
    {" %s\x82\xF0\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n",
     u8" %sをオープンできません.\n"},
    // FileName
    {"\n\x83t\x83@\x83""C\x83\x8B\x96\xBC[%s]\n",
     u8"\nファイル名[%s]\n"},
    // HeaderShort
    {" %ld \x82\xC5\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x8E\xB8\x94s.\n",
     u8" %ld で読み込み失敗.\n"},
    // NoWave
    {"'WAVE' \x82\xAA\x96\xB3\x82\xA2.\n",
     u8"'WAVE' が無い.\n"},
    // NotRiff
    {"'RIFF' \x83t\x83H\x81[\x83}\x83""b\x83g\x82\xC5\x82\xC8\x82\xA2.\n",
     u8"'RIFF' フォーマットでない.\n"},
    // FmtLength
    {" \"fmt \"\x82\xCC\x92\xB7\x82\xB3: %ld [bytes]\n",
     u8" \"fmt \"の長さ: %ld [bytes]\n"},
    // DataLength
    {"\n \"data\" \x82\xCC\x92\xB7\x82\xB3: %ld [bytes]\n",
     u8"\n \"data\" の長さ: %ld [bytes]\n"},
    // ChunkLength
    {" \"%c%c%c%c\"\x82\xCC\x92\xB7\x82\xB3: %ld [bytes]\n",
     u8" \"%c%c%c%c\"の長さ: %ld [bytes]\n"},
    // NoMemory
    {"\x83\x81\x83\x82\x83\x8A\x82\xAA\x8Am\x95\xDB\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n",
     u8"メモリが確保できません.\n"},
    // ReadFailed
    {"\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n",
     u8"読み込みに失敗しました.\n"},
    // NoFmtChunk
    {"'fmt ' \x83`\x83\x83\x83\x93\x83N\x82\xAA\x96\xB3\x82\xA2.\n",
     u8"'fmt ' チャンクが無い.\n"},
    // NoDataChunk
    {"'data' \x83`\x83\x83\x83\x93\x83N\x82\xAA\x96\xB3\x82\xA2.\n",
     u8"'data' チャンクが無い.\n"},
    // PlayTime
    {"\n \x8E\x9E\x8A\xD4=%.3f\n",
     u8"\n 時間=%.3f\n"},
    // FmtFormatTag
    {"             \x83""f\x81[\x83^\x8C`\x8E\xAE: %u (1 = PCM)\n",
     u8"             データ形式: %u (1 = PCM)\n"},
    // FmtChannels
    {"           \x83`\x83\x83\x83\x93\x83l\x83\x8B\x90\x94: %u\n",
     u8"           チャンネル数: %u\n"},
    // FmtSampleRate
    {"     \x83T\x83\x93\x83v\x83\x8A\x83\x93\x83O\x8E\xFC\x94g\x90\x94: %lu [Hz]\n",
     u8"     サンプリング周波数: %lu [Hz]\n"},
    // FmtByteRate
    {"          \x83o\x83""C\x83g\x90\x94 / \x95""b: %lu [bytes/sec]\n",
     u8"          バイト数 / 秒: %lu [bytes/sec]\n"},
    // FmtBlockAlign
    {" \x83o\x83""C\x83g\x90\x94\x81~\x83`\x83\x83\x83\x93\x83l\x83\x8B\x90\x94: %u [bytes]\n",
     u8" バイト数×チャンネル数: %u [bytes]\n"},
    // FmtBits
    {"    \x83r\x83""b\x83g\x90\x94 / \x83T\x83\x93\x83v\x83\x8B: %u [bits/sample]\n",
     u8"    ビット数 / サンプル: %u [bits/sample]\n"},
    // OnlyPcm
    {"\n\x82\xB1\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCD\x96\xB3\x88\xB3\x8FkPCM\x82\xCC\x82\xDD\x82\xF0\x91\xCE\x8F\xDB\x82\xC6\x82\xB5\x82\xDC\x82\xB7.\n",
     u8"\nこのプログラムは無圧縮PCMのみを対象とします.\n"},
    // FormatTagIs
    {"\x82\xB1\x82\xCCwav\x83t\x83@\x83""C\x83\x8B\x82\xCC\x8C`\x8E\xAE\x82\xCD %04X \x82\xC5\x82\xB7\x81""D\n",
     u8"このwavファイルの形式は %04X です．\n"},
    // Only8And16Bits
    {"\n\x82\xB1\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCD""8/16\x83r\x83""b\x83g\x83T\x83\x93\x83v\x83\x8A\x83\x93\x83O\x82\xB3\x82\xEA\x82\xBD\x82\xE0\x82\xCC\x82\xF0\x91\xCE\x8F\xDB\x82\xC6\x82\xB5\x82\xDC\x82\xB7\n",
     u8"\nこのプログラムは8/16ビットサンプリングされたものを対象とします\n"},
    // BitsIs
    {"\x82\xB1\x82\xCCwav\x83t\x83@\x83""C\x83\x8B\x82\xCC bits/sec\x82\xCD %d \x82\xC5\x82\xB7\x81""D\n",
     u8"このwavファイルの bits/secは %d です．\n"},
    // OnlyChannels
    {"\n\x82\xB1\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCD""1\x83`\x83\x83\x83\x93\x83l\x83\x8B\x88\xC8\x8F\xE3\x82\xCC\x82\xE0\x82\xCC\x82\xF0\x91\xCE\x8F\xDB\x82\xC6\x82\xB5\x82\xDC\x82\xB7\n",
     u8"\nこのプログラムは1チャンネル以上のものを対象とします\n"},
    // ChannelsIs
    {"\x82\xB1\x82\xCCwav\x83t\x83@\x83""C\x83\x8B\x82\xCC \x83`\x83\x83\x83\x93\x83l\x83\x8B\x90\x94\x82\xCD %u \x82\xC5\x82\xB7\x81""D\n",
     u8"このwavファイルの チャンネル数は %u です．\n"},
    // OutOpenFailed
    {"%s \x82\xF0\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n",
     u8"%s をオープンできません.\n"},
    // HeaderWriteFailed
    {"\x83w\x83""b\x83_\x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: %s\n",
     u8"ヘッダを書き込めません: %s\n"},
    // WriteFailed
    {"\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n",
     u8"書き込みにに失敗しました.\n"},
    // DataWriteError
    {"wavDataWrite\x82\xC5\x83G\x83\x89\x81[\x94\xAD\x90\xB6.\n",
     u8"wavDataWriteでエラー発生.\n"},
    // BackupExists
    {"%s \x82\xCC\x83o\x83""b\x83N\x83""A\x83""b\x83v %s \x82\xAA\x8E""c\x82\xC1\x82\xC4\x82\xA2\x82\xE9\x82\xCC\x82\xC5, \x95\xCF\x8A\xB7\x82\xF0\x82\xE2\x82\xDF\x82\xDC\x82\xB5\x82\xBD.\n",
     u8"%s のバックアップ %s が残っているので, 変換をやめました.\n"},
    // FileDamaged
    {"%s \x82\xCC\x8F\x91\x82\xAB\x92\xBC\x82\xB5\x82\xC9\x8E\xB8\x94s\x82\xB5, \x8C\xB3\x82\xC9\x96\xDF\x82\xB7\x82\xB1\x82\xC6\x82\xE0\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD. \x8C\xB3\x82\xCC\x83t\x83@\x83""C\x83\x8B\x82\xCD %s \x82\xC9\x82\xA0\x82\xE8\x82\xDC\x82\xB7.\n",
     u8"%s の書き直しに失敗し, 元に戻すこともできませんでした. 元のファイルは %s にあります.\n"},
    // LockWaiting
    {"%s \x82\xCD\x82\xD9\x82\xA9\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xAA\x8Eg\x97p\x92\x86\x82\xC5\x82\xB7. \x8FI\x82\xED\x82\xE9\x82\xDC\x82\xC5\x91\xD2\x82\xBF\x82\xDC\x82\xB7.\n",
     u8"%s はほかのプログラムが使用中です. 終わるまで待ちます.\n"},
    // LockGaveUp
    {"%s \x82\xCD\x82\xD9\x82\xA9\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xAA\x8Eg\x97p\x82\xB5\x82\xBD\x82\xDC\x82\xDC\x82\xC8\x82\xCC\x82\xC5, \x95\xCF\x8A\xB7\x82\xF0\x82\xE2\x82\xDF\x82\xDC\x82\xB5\x82\xBD.\n",
     u8"%s はほかのプログラムが使用したままなので, 変換をやめました.\n"},
    // ChangedMeanwhile
    {"%s \x82\xCD\x93\xC7\x82\xDD\x8D\x9E\x82\xF1\x82\xBE\x8C\xE3\x82\xC9\x82\xD9\x82\xA9\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xAA\x95\xCF\x8DX\x82\xB5\x82\xBD\x82\xCC\x82\xC5, \x8F\x91\x82\xAB\x8A\xB7\x82\xA6\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD.\n",
     u8"%s は読み込んだ後にほかのプログラムが変更したので, 書き換えませんでした.\n"},
    // BackupIsLink
    {"%s \x82\xCC\x83o\x83""b\x83N\x83""A\x83""b\x83v\x82\xF0\x92u\x82\xAD %s \x82\xC9\x83V\x83\x93\x83{\x83\x8A\x83""b\x83N\x83\x8A\x83\x93\x83N\x82\xAA\x82\xA0\x82\xE9\x82\xCC\x82\xC5, \x95\xCF\x8A\xB7\x82\xF0\x82\xE2\x82\xDF\x82\xDC\x82\xB5\x82\xBD.\n",
     u8"%s のバックアップを置く %s にシンボリックリンクがあるので, 変換をやめました.\n"},
    // BackupIsNotFile
    {"%s \x82\xCC\x83o\x83""b\x83N\x83""A\x83""b\x83v\x82\xF0\x92u\x82\xAD %s \x82\xC9\x92\xCA\x8F\xED\x82\xCC\x83t\x83@\x83""C\x83\x8B\x82\xC5\x82\xC8\x82\xA2\x82\xE0\x82\xCC\x82\xAA\x82\xA0\x82\xE9\x82\xCC\x82\xC5, \x95\xCF\x8A\xB7\x82\xF0\x82\xE2\x82\xDF\x82\xDC\x82\xB5\x82\xBD.\n",
     u8"%s のバックアップを置く %s に通常のファイルでないものがあるので, 変換をやめました.\n"},
    // BackupIsForeign
    {"%s \x82\xCC\x83o\x83""b\x83N\x83""A\x83""b\x83v\x82\xF0\x92u\x82\xAD %s \x82\xC9, \x82\xB1\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xAA\x8D\xEC\x82\xC1\x82\xBD\x82\xCC\x82\xC5\x82\xCD\x82\xC8\x82\xA2\x83t\x83@\x83""C\x83\x8B (\x8E\x9D\x82\xBF\x8E\xE5\x82\xA9\x83\x8A\x83\x93\x83N\x82\xCC\x90\x94\x82\xAA\x88\xE1\x82\xA4\x82\xE0\x82\xCC) \x82\xAA\x82\xA0\x82\xE9\x82\xCC\x82\xC5, \x95\xCF\x8A\xB7\x82\xF0\x82\xE2\x82\xDF\x82\xDC\x82\xB5\x82\xBD.\n",
     u8"%s のバックアップを置く %s に, このプログラムが作ったのではないファイル (持ち主かリンクの数が違うもの) があるので, 変換をやめました.\n"},
    // HelperLeft
    {"\x8Cx\x8D\x90: \x95\xCF\x8A\xB7\x82\xCD\x8FI\x82\xED\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x82\xAA, \x8D\xEC\x8B\xC6\x97p\x82\xCC\x83t\x83@\x83""C\x83\x8B %s \x82\xF0\x8D\xED\x8F\x9C\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD. \x8D\xED\x8F\x9C\x82\xB5\x82\xC4\x82\xA9\x82\xDC\x82\xA2\x82\xDC\x82\xB9\x82\xF1.\n",
     u8"警告: 変換は終わりましたが, 作業用のファイル %s を削除できませんでした. 削除してかまいません.\n"},
    // HardLinked
    {"%s \x82\xC9\x82\xCD\x82\xD9\x82\xA9\x82\xCC\x83n\x81[\x83h\x83\x8A\x83\x93\x83N\x82\xAA\x82\xA0\x82\xE9\x82\xBD\x82\xDF, \x8F\xE3\x8F\x91\x82\xAB\x95\xCF\x8A\xB7\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n",
     u8"%s にはほかのハードリンクがあるため, 上書き変換できません.\n"},
    // ReadOnly
    {"%s \x82\xCD\x93\xC7\x82\xDD\x8E\xE6\x82\xE8\x90\xEA\x97p\x82\xC8\x82\xCC\x82\xC5, \x8F\x91\x82\xAB\x8A\xB7\x82\xA6\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD.\n",
     u8"%s は読み取り専用なので, 書き換えませんでした.\n"},
    // InputChanged
    {"%s \x82\xCD\x93\xC7\x82\xDD\x8D\x9E\x82\xF1\x82\xC5\x82\xA2\x82\xE9\x8A\xD4\x82\xC9\x82\xD9\x82\xA9\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xAA\x95\xCF\x8DX\x82\xB5\x82\xBD\x82\xCC\x82\xC5, \x95\xCF\x8A\xB7\x82\xF0\x82\xE2\x82\xDF\x82\xDC\x82\xB5\x82\xBD.\n",
     u8"%s は読み込んでいる間にほかのプログラムが変更したので, 変換をやめました.\n"},
};
// msgText indexes TEXTS by the Msg value without a check, so the build fails here unless the table
// has exactly Msg::Count entries, one for each message before Count.
static_assert(sizeof TEXTS / sizeof TEXTS[0] == static_cast<size_t>(Msg::Count), "one entry per text");

// A file name on a byte stream. On POSIX the name's bytes go out as given
// (the system does not say what encoding they are in); on Windows the name
// is Unicode and goes out in CP932, one '?' for each character CP932 lacks,
// never a look-alike ("best fit") that would name another file.
std::string nameAsBytes(const char* name)
{
    std::string shown;
    const size_t length = std::strlen(name);
    for (size_t at = 0; at < length;) {
#if defined(_WIN32)
        uint32_t codePoint = 0;
        // Decoding allows lone surrogates, which a Windows name may hold; a byte that starts no
        // character (taken 0) is stepped over alone and shown as one '?'.
        const size_t taken = utf8Decode(name + at, length - at, codePoint, true);
        at += taken ? taken : 1;
        // An empty string stands for both failures, a control character and one that cp932Of gives
        // nothing for, so either becomes a single '?'.
        const std::string encoded = taken && !isControl(codePoint) ? cp932Of(codePoint) : std::string();
        shown += encoded.empty() ? "?" : encoded;
#else
        const auto byte = static_cast<unsigned char>(name[at++]);
        // Every byte from 0x80 up passes as it is; only bytes below 0x20 and 0x7F become '?', so
        // no control byte of the name reaches the stream.
        shown += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
#endif
    }
    return shown;
}

// A file name for a person at a terminal or console: its characters, each
// control character (C1 included) and each byte that is not UTF-8 as '?'.
// A Windows name may hold a lone surrogate, which the console shows as it
// shows any character it cannot draw.
std::string nameAsCharacters(const char* name)
{
#if defined(_WIN32)
    // Only on Windows may a decoded surrogate pass as a character; elsewhere it counts as bytes
    // that are not UTF-8.
    constexpr bool surrogatesAllowed = true;
#else
    constexpr bool surrogatesAllowed = false;
#endif
    std::string shown;
    // strlen bounds the decode, so a name ends at its first null byte.
    const size_t length = std::strlen(name);
    for (size_t at = 0; at < length;) {
        uint32_t codePoint = 0;
        const size_t taken = utf8Decode(name + at, length - at, codePoint, surrogatesAllowed);
        // A failed decode and a control character both give one '?'; for 'a', 0xFF, 'b' the loop
        // shows 'a?b', stepping one byte past the 0xFF.
        if (taken == 0 || isControl(codePoint)) {
            shown += '?';
        } else {
            // A valid character is copied as its own bytes, not encoded again, so the name comes
            // out exactly as given wherever it is valid.
            shown.append(name + at, taken);
        }
        at += taken ? taken : 1;
    }
    return shown;
}

// printf with the conversions the texts use; each %s is a file name.
std::string textFormat(const char* format, va_list args, StreamKind kind)
{
    std::string text;
    for (const char* at = format; *at; ++at) {
        if (*at != '%') {
            text += *at;
            continue;
        }
        // start keeps the '%', so the conversion handed to snprintf carries the flags, width and
        // precision as written: for '%04X' it is the whole '%04X', for '%.3f' the whole '%.3f'.
        const char* start = at++;
        while (*at && std::strchr("0123456789.-+ #", *at)) {
            ++at;
        }
        // A single 'l' is the only length modifier read; with it an integer conversion takes a
        // long or unsigned long, as %ld and %lu in the texts need.
        const bool isLong = *at == 'l';
        at += isLong ? 1 : 0;
        if (*at == '\0') {
            break;  // a format cut short after its '%'
        }
        // The conversion runs from the '%' to the letter inclusive: for '%ld', at - start is 2 and
        // the length 3.
        const std::string conversion(start, static_cast<size_t>(at - start + 1));
        // snprintf cuts a longer result to fit piece and always ends it with a null, so the append
        // below stops inside the buffer.
        char piece[64] = "";
        switch (*at) {
        case 's': {
            // A %s never reaches snprintf: it takes one pointer and runs it through the stream's
            // name filter, so any width or precision written with it has no effect.
            const char* name = va_arg(args, const char*);
            text += kind == StreamKind::Bytes ? nameAsBytes(name) : nameAsCharacters(name);
            continue;
        }
        // %f takes a double, which a float argument also becomes through variadic promotion.
        case 'f': std::snprintf(piece, sizeof piece, conversion.c_str(), va_arg(args, double)); break;
        // %c reads an int, the promoted type of a char argument, and prints one character;
        // ChunkLength uses four of them.
        case 'c':
        case 'd':
            if (isLong) {
                std::snprintf(piece, sizeof piece, conversion.c_str(), va_arg(args, long));
            } else {
                std::snprintf(piece, sizeof piece, conversion.c_str(), va_arg(args, int));
            }
            break;
        // 'u' and 'X' read an unsigned int, or an unsigned long after 'l' as in %lu; each argument
        // must match its conversion's type, since va_arg cannot check it.
        case 'u':
        case 'X':
            if (isLong) {
                std::snprintf(piece, sizeof piece, conversion.c_str(), va_arg(args, unsigned long));
            } else {
                std::snprintf(piece, sizeof piece, conversion.c_str(), va_arg(args, unsigned));
            }
            break;
        // '%%' appends one '%' and reads no argument.
        case '%': text += '%'; continue;
        default: text += conversion; continue;  // anything unknown, as written
        }
        text += piece;
    }
    return text;
}

// The stream's kind picks both the text's spelling and how names are filtered: a byte stream gets
// Shift_JIS and nameAsBytes, any other kind UTF-8 and nameAsCharacters.
void msgWrite(FILE* stream, Msg message, va_list args)
{
    const StreamKind kind = streamKindOf(stream);
    const MsgForm form = kind == StreamKind::Bytes ? MsgForm::ShiftJis : MsgForm::Utf8;
    const std::string text = textFormat(msgText(message, form), args, kind);
    // A wide console is written through consoleWrite rather than the C stream; text already
    // buffered in the stream is flushed first, so it comes out before this text.
    if (kind == StreamKind::WideConsole) {
        std::fflush(stream);
        consoleWrite(stream, text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stream);
        if (stream == stderr) {
            std::fflush(stderr);  // the Windows runtime buffers a block write even here
        }
    }
}

}  // namespace

// Looks the text up by the enumerator's number; message must be below Msg::Count, the table's
// length.
const char* msgText(Msg message, MsgForm form)
{
    const MsgForms& forms = TEXTS[static_cast<size_t>(message)];
    return form == MsgForm::ShiftJis ? forms.shiftJis : forms.utf8;
}

// The arguments after message fill the text's conversions in order and must match their types; a
// %s takes a null-terminated name.
void msgOut(Msg message, ...)
{
    va_list args;
    va_start(args, message);
    msgWrite(stdout, message, args);
    va_end(args);
}

void msgErr(Msg message, ...)
{
    // Standard output is flushed before the error text, so that when both streams reach one
    // terminal or file, what was printed earlier appears earlier.
    std::fflush(stdout);
    va_list args;
    va_start(args, message);
    // args is handed to msgWrite once and ended here, so textFormat consumes it in one pass.
    msgWrite(stderr, message, args);
    va_end(args);
}
