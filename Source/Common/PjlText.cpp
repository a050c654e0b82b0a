// Cleaning of outside texts before they enter a PJL or MJL line.

#include "pjl.h"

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
