// A raster document streamed in a request ends where the request's body
// ends.
//
// PAPPL reads a PWG or Apple raster document sent with Print-Job or
// Send-Document straight from the client's connection
// (cupsRasterOpenIO with httpRead2 on it). When the document is cut short
// it keeps reading the page's missing rows; once the body has ended, each
// read of a chunked body waits on the connection for a chunk that never
// comes, until the connection times out, so the client got its answer only
// after half a minute (and usually gave up first). The application
// defines cupsRasterOpenIO (a name libcups exports), so that PAPPL's call
// comes here first: a raster stream read by httpRead2 gets a reader that
// ends at the end of the request's body. Everything else goes to libcups
// as it is.

#include <dlfcn.h>

#include <cups/cups.h>
#include <cups/raster.h>

#include "Interpose.h"

namespace {

// The request body's bytes; 0 once the body has ended.
ssize_t readBody(void *context, unsigned char *buffer, size_t length)
{
    http_t *http = static_cast<http_t *>(context);
    if (httpGetState(http) != HTTP_STATE_POST_RECV)
        return 0;
    return httpRead2(http, reinterpret_cast<char *>(buffer), length);
}

}  // namespace

extern "C" cups_raster_t *cupsRasterOpenIO(cups_raster_iocb_t iocb, void *ctx, cups_mode_t mode)
{
    using Open = cups_raster_t *(*)(cups_raster_iocb_t, void *, cups_mode_t);
    static const Open open = ::zlapp::libraryFunction<Open>("cupsRasterOpenIO");
    const auto httpReader = reinterpret_cast<cups_raster_iocb_t>(httpRead2);
    if (mode == CUPS_RASTER_READ && iocb == httpReader && ctx)
        return open(readBody, ctx, mode);
    return open(iocb, ctx, mode);
}
