// The interfaces of libcups that it marks deprecated and that a filter
// still needs: the PPD interface (open the queue's PPD file, mark its
// defaults and the job's options, look up options, choices and attributes)
// and the reading of version-1 raster page headers, which the job record
// holds. libcups offers no other way to do these things for a PPD file, so
// the filter, its tests and its tools call them through these wrappers: the
// deprecation is acknowledged here, once, instead of in every file.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

namespace legacy {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

inline ppd_file_t *ppdOpenFile(const char *path) { return ::ppdOpenFile(path); }
inline ppd_file_t *ppdOpenFd(int fd) { return ::ppdOpenFd(fd); }
inline void ppdClose(ppd_file_t *ppd) { ::ppdClose(ppd); }
inline ppd_status_t ppdLastError(int *line) { return ::ppdLastError(line); }
inline const char *ppdErrorString(ppd_status_t status) { return ::ppdErrorString(status); }
inline int ppdLocalize(ppd_file_t *ppd) { return ::ppdLocalize(ppd); }

inline void ppdMarkDefaults(ppd_file_t *ppd) { ::ppdMarkDefaults(ppd); }
inline int cupsMarkOptions(ppd_file_t *ppd, int numOptions, cups_option_t *options)
{
    return ::cupsMarkOptions(ppd, numOptions, options);
}

inline ppd_option_t *ppdFindOption(ppd_file_t *ppd, const char *keyword)
{
    return ::ppdFindOption(ppd, keyword);
}
inline ppd_option_t *ppdFirstOption(ppd_file_t *ppd) { return ::ppdFirstOption(ppd); }
inline ppd_option_t *ppdNextOption(ppd_file_t *ppd) { return ::ppdNextOption(ppd); }
inline ppd_choice_t *ppdFindChoice(ppd_option_t *option, const char *choice)
{
    return ::ppdFindChoice(option, choice);
}
inline ppd_choice_t *ppdFindMarkedChoice(ppd_file_t *ppd, const char *keyword)
{
    return ::ppdFindMarkedChoice(ppd, keyword);
}
inline ppd_coption_t *ppdFindCustomOption(ppd_file_t *ppd, const char *keyword)
{
    return ::ppdFindCustomOption(ppd, keyword);
}
inline ppd_cparam_t *ppdFindCustomParam(ppd_coption_t *option, const char *name)
{
    return ::ppdFindCustomParam(option, name);
}
inline ppd_attr_t *ppdFindAttr(ppd_file_t *ppd, const char *name, const char *spec)
{
    return ::ppdFindAttr(ppd, name, spec);
}
inline ppd_attr_t *ppdFindNextAttr(ppd_file_t *ppd, const char *name, const char *spec)
{
    return ::ppdFindNextAttr(ppd, name, spec);
}

inline unsigned cupsRasterReadHeader(cups_raster_t *raster, cups_page_header_t *header)
{
    return ::cupsRasterReadHeader(raster, header);
}

#pragma GCC diagnostic pop

}  // namespace legacy
