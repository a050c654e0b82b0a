// Title cleaning, the job-account file and the text encodings (UTF-8
// checks and Shift-JIS through ICU).
//
// The job-account file is <preferences>/ZELSTORE/ZLJA.prefs, the
// preferences folder coming from the job's context.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "Lookups.h"
#include "Utility.h"

// Copies path into buffer when it fits with its NUL; buffer untouched else.
bool copyPath(const char *path, char *buffer, size_t size)
{
    if (!buffer || !path)
        return false;
    size_t n = strlen(path);
    if (n >= size)
        return false;
    memcpy(buffer, path, n + 1);
    return true;
}

bool GetBundleIdentifier(char *buffer, size_t size)
{
    return copyPath("ZLRasterToPCL", buffer, size);
}

// ---------------------------------------------------------------------------
// Title cleaning.

char *replaceControlCharacter(const char *text)
{
    if (!text)
        return nullptr;
    size_t length = strlen(text);
    // Worst case: every byte is a malformed sequence that becomes U+FFFD.
    char *out = static_cast<char *>(malloc(3 * length + 1));
    if (!out)
        return nullptr;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
    size_t i = 0;
    size_t o = 0;
    while (i < length) {
        UChar32 c;
        int32_t pos = 0;
        int32_t avail = static_cast<int32_t>(std::min<size_t>(length - i, 4));
        U8_NEXT(s + i, pos, avail, c);
        i += static_cast<size_t>(pos);
        if (c < 0)
            c = 0xFFFD;  // malformed UTF-8 stands as the replacement character
        if (c == '"' || c == '\t') {
            out[o++] = ' ';
        } else if (c == '\\') {
            out[o++] = '\\';
            out[o++] = '\\';
        } else {
            int8_t type = u_charType(c);
            if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
                break;
            uint8_t bytes[4];
            int32_t n = 0;
            U8_APPEND_UNSAFE(bytes, n, c);
            memcpy(out + o, bytes, static_cast<size_t>(n));
            o += static_cast<size_t>(n);
        }
    }
    out[o] = '\0';
    return out;
}

// ---------------------------------------------------------------------------
// Job-account file.

namespace {

constexpr size_t kNameSize = 200;  // account name, user name appended
constexpr size_t kIdSize = 800;
constexpr size_t kPieceSize = 128;  // lines are read 127 characters at a time

// Opens a regular file for reading; a FIFO or device at the path is refused
// without blocking.
FILE *openRegularFileForRead(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *fp = fdopen(fd, "r");
    if (!fp)
        close(fd);
    return fp;
}

// Next piece of a line: at most size - 1 characters, ending after a line
// feed or a carriage return; false at the end of the file.
bool readPiece(FILE *fp, char *piece, size_t size)
{
    size_t n = 0;
    while (n + 1 < size) {
        int c = getc(fp);
        if (c == EOF)
            break;
        piece[n++] = static_cast<char>(c);
        if (c == '\n' || c == '\r')
            break;
    }
    piece[n] = '\0';
    return n > 0;
}

// Copies text into a buffer of size bytes, cut to fit.
void copyCut(char *out, size_t size, const char *text)
{
    size_t n = strnlen(text, size - 1);
    memcpy(out, text, n);
    out[n] = '\0';
}

// Does the key at the start of the piece equal user? Leading characters up to
// the space and bytes of 128 and above are skipped; the key runs up to a NUL,
// a comma or a space.
bool keyMatches(const char *piece, const char *user)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(piece);
    while (*p && (*p <= 32 || *p >= 128))
        ++p;
    size_t n = 0;
    while (p[n] && p[n] != ',' && p[n] != ' ')
        ++n;
    return n == strlen(user) && memcmp(p, user, n) == 0;
}

}  // namespace

int makeJobAccountUserNameUserID(const JobContext &context, const char *user, char *nameOut,
                                 char *idOut)
{
    // An empty user name cannot be looked up: it would match every line.
    if (!user || !nameOut || !idOut || !*user)
        return JobAccountFile::NoFile;
    // The folder's path is kept to fewer than 800 bytes.
    const std::string &folder = context.preferencesDir;
    if (folder.empty() || folder[0] != '/' || folder.size() >= 800)
        return JobAccountFile::NoFile;
    std::string path = folder + "/ZELSTORE/ZLJA.prefs";
    FILE *fp = openRegularFileForRead(path.c_str());
    if (!fp)
        return JobAccountFile::NoFile;

    char name[kNameSize] = "";
    char id[kIdSize] = "0";
    // While a line is read: IdRead once its ID is there and its name comes.
    constexpr int IdRead = 5;
    int status = JobAccountFile::NoLine;
    char piece[kPieceSize];
    while (readPiece(fp, piece, sizeof piece)) {
        if (!strstr(piece, user) || !keyMatches(piece, user))
            continue;
        // user "," ID "," name; the key before the first comma is skipped.
        char collected[kPieceSize];
        size_t n = 0;
        bool inField = false;
        for (const char *p = piece;; ++p) {
            char c = *p;
            if (c == '\0' || c == '\n' || c == '\r') {
                collected[n] = '\0';
                if (status == IdRead) {
                    copyCut(name, sizeof name, n ? collected : user);
                    status = JobAccountFile::Found;
                } else if (n == 0) {
                    status = JobAccountFile::Malformed;
                } else {
                    snprintf(name, sizeof name, "%s%s", collected, user);
                    status = JobAccountFile::Found;
                }
                break;
            }
            if (c == ',') {
                if (!inField) {
                    inField = true;
                    continue;
                }
                if (n == 0) {
                    status = JobAccountFile::Malformed;
                    break;
                }
                collected[n] = '\0';
                copyCut(id, sizeof id, collected);
                name[0] = '\0';
                n = 0;
                status = IdRead;
                continue;
            }
            if (inField && n + 1 < sizeof collected)
                collected[n++] = c;
        }
    }
    fclose(fp);

    if (status == JobAccountFile::Found) {
        copyCut(nameOut, kNameSize, name);
        copyCut(idOut, kIdSize, id);
        return JobAccountFile::Found;
    }
    copyCut(nameOut, kNameSize, user);
    copyCut(idOut, kIdSize, id);
    return status;
}

// ---------------------------------------------------------------------------
// Hexadecimal text.

int hexStrToHex(const char *text, char *out, size_t size)
{
    if (!out)
        return 0;
    if (size > 0)
        out[0] = '\0';
    if (!text || size == 0)
        return 0;
    size_t length = strlen(text);
    if (length < 2 || length % 2 != 0)
        return 0;
    size_t o = 0;
    for (size_t i = 0; i < length && o < size - 1; i += 2)
        out[o++] = static_cast<char>(strToChar(text[i]) * 16 + strToChar(text[i + 1]));
    out[o] = '\0';
    return static_cast<int>(strlen(out));
}

// ---------------------------------------------------------------------------
// Shift-JIS.
//
// The Windows-31J table (ICU "windows-31j", ibm-943_P15A-2003): ASCII bytes,
// the backslash 0x5C and the tilde 0x7E included, pass unchanged. Its fallback
// mappings are used too, so that the JIS forms common in Mac and Linux text
// (WAVE DASH U+301C, MINUS SIGN U+2212, EM DASH U+2014, DOUBLE VERTICAL LINE
// U+2016, YEN SIGN U+00A5, OVERLINE U+203E and a few kanji variants) reach
// their Shift-JIS codes. Every other character becomes "_".

int unicodeToShiftJIS(const char *text, char *out)
{
    constexpr size_t kLimit = 799;
    if (!text || !out || !*text)
        return 0;
    UErrorCode error = U_ZERO_ERROR;
    UConverter *converter = ucnv_open("windows-31j", &error);
    if (U_FAILURE(error) || !converter)
        return 0;
    ucnv_setFallback(converter, true);
    ucnv_setSubstChars(converter, "_", 1, &error);

    char converted[kLimit + 1];
    size_t o = 0;
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
    size_t length = strlen(text);
    size_t i = 0;
    // Only the longest valid UTF-8 prefix is converted; each character gives at
    // least one byte, so the walk ends by the time the output is full.
    while (i < length && o < kLimit) {
        UChar32 c;
        int32_t pos = 0;
        int32_t avail = static_cast<int32_t>(std::min<size_t>(length - i, 4));
        U8_NEXT(s + i, pos, avail, c);
        if (c < 0)
            break;
        i += static_cast<size_t>(pos);
        UChar units[2];
        int32_t unitCount = 0;
        U16_APPEND_UNSAFE(units, unitCount, c);
        char bytes[8];
        error = U_ZERO_ERROR;
        int32_t n = ucnv_fromUChars(converter, bytes, sizeof bytes, units, unitCount, &error);
        if (U_FAILURE(error) || n <= 0) {
            bytes[0] = '_';
            n = 1;
        }
        if (o + static_cast<size_t>(n) > kLimit)
            break;  // the character no longer fits
        memcpy(converted + o, bytes, static_cast<size_t>(n));
        o += static_cast<size_t>(n);
    }
    ucnv_close(converter);
    if (o == 0)
        return 0;
    converted[o] = '\0';
    memcpy(out, converted, o + 1);
    return static_cast<int>(o);
}
