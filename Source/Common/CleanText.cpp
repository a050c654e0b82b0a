// Cleaning of outside texts before they enter a PJL or MJL line or a
// message, and the test of a user name that may name a file.

#include "CleanText.h"

#include <cstring>

std::string cleanPJLText(const char *text)
{
    std::string out;
    if (!text)
        return out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7F)
            break;
        out.push_back(*p == '"' ? ' ' : static_cast<char>(*p));
    }
    return out;
}

std::string cleanMessageText(const char *text)
{
    if (!text)
        return "(null)";
    std::string out(text);
    for (char &c : out) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            c = '?';
    }
    return out;
}

bool isFileNameUser(const char *user)
{
    return user && user[0] && !strchr(user, '/') && strcmp(user, ".") != 0 &&
           strcmp(user, "..") != 0;
}
