// JPEG and PNG documents: decoded here, with every decoding error ending
// the job, then scaled to the page by PAPPL's image printing
// (papplJobFilterImage) exactly as PAPPL's own image filters do, one copy:
// the job core makes the job's copies, as for every other document (PAPPL's
// image printing repeats the page for each copy, and the job core then
// repeated those).
//
// PAPPL 1.3's PNG filter never returns from a PNG that libpng fails on (a
// truncated file) or that it refuses before reading its rows (one wider or
// taller than the system's limit): its clean-up reads the rest of the file
// again under the error handler that sent it there, for ever, and the job's
// thread logs without end. Its JPEG filter keeps a truncated file (libjpeg
// fills the missing rows with grey). These filters are registered for the
// driver's output format, which PAPPL looks up before its own filters' one,
// so that PAPPL's filters never see an image.

#include "ImageFilter.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace zlapp {

namespace {

// The decoded image: 8-bit grey (depth 1) or RGB (depth 3) rows, top first.
struct Image {
    unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    int depth = 0;
    int ppi = 0;
    std::string error;   // why the image cannot be printed
    bool tooLarge = false;
};

struct Limits {
    size_t size;
    int width;
    int height;
};

Limits limitsOf(pappl_job_t *job)
{
    Limits limits{};
    limits.size = papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &limits.width, &limits.height);
    return limits;
}

// Checks the image's size against the system's limits; sets the error.
bool fits(Image &image, const char *kind, unsigned width, unsigned height, int depth,
          const Limits &limits)
{
    if (width >= 1 && height >= 1 && width <= static_cast<unsigned>(limits.width) &&
        height <= static_cast<unsigned>(limits.height) &&
        static_cast<size_t>(width) * height * static_cast<size_t>(depth) <= limits.size)
        return true;
    char text[256];
    snprintf(text, sizeof text,
             "The %s image is too large to print (%ux%u pixels; at most %dx%d pixels and %zu bytes).",
             kind, width, height, limits.width, limits.height, limits.size);
    image.error = text;
    image.tooLarge = true;
    return false;
}

// Ends the job: the reason in its job-state-message and the log.
bool refuse(pappl_job_t *job, const std::string &text)
{
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", text.c_str());
    papplJobSetMessage(job, "%s", text.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
    return false;
}

// --- PNG --------------------------------------------------------------------

struct PngContext {
    pappl_job_t *job;
    Image *image;
    char message[200];
};

[[noreturn]] void pngError(png_structp pp, png_const_charp message)
{
    auto *context = static_cast<PngContext *>(png_get_error_ptr(pp));
    snprintf(context->message, sizeof context->message, "%s", message ? message : "unknown error");
    png_longjmp(pp, 1);
}

void pngWarning(png_structp pp, png_const_charp message)
{
    auto *context = static_cast<PngContext *>(png_get_error_ptr(pp));
    papplLogJob(context->job, PAPPL_LOGLEVEL_WARN, "PNG: %s", message ? message : "");
}

// The libpng calls, with nothing here that a longjmp could skip.
bool readPng(FILE *fp, PngContext *context, png_structp pp, png_infop info, png_bytep **rows,
             const Limits *limits)
{
    Image &image = *context->image;
    if (setjmp(png_jmpbuf(pp)))
        return false;
    png_init_io(pp, fp);
#if defined(PNG_SKIP_sRGB_CHECK_PROFILE) && defined(PNG_SET_OPTION_SUPPORTED)
    png_set_option(pp, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
    png_read_info(pp, info);
    const png_uint_32 width = png_get_image_width(pp, info);
    const png_uint_32 height = png_get_image_height(pp, info);
    int colorType = png_get_color_type(pp, info);
    const int depth = (colorType & PNG_COLOR_MASK_COLOR) ? 3 : 1;
    if (!fits(image, "PNG", width, height, depth, *limits))
        return false;
    const int xdpi = static_cast<int>(png_get_x_pixels_per_inch(pp, info));
    const int ydpi = static_cast<int>(png_get_y_pixels_per_inch(pp, info));
    if (xdpi != ydpi) {
        image.error = "The PNG image has pixels that are not square (" + std::to_string(xdpi) +
                      "x" + std::to_string(ydpi) + "dpi).";
        return false;
    }
    // Rows of 8-bit grey or RGB, transparency composed over white.
    if (png_get_valid(pp, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(pp);
        colorType |= PNG_COLOR_MASK_ALPHA;
    }
    if (png_get_bit_depth(pp, info) > 8)
        png_set_scale_16(pp);
    if (png_get_bit_depth(pp, info) < 8)
        png_set_packing(pp);
    if (colorType & PNG_COLOR_MASK_PALETTE)
        png_set_palette_to_rgb(pp);
    png_color_16 background;
    memset(&background, 0, sizeof background);
    background.red = background.green = background.blue = 65535;
    png_set_background(pp, &background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1);

    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(depth);
    image.pixels = static_cast<unsigned char *>(calloc(height, rowBytes));
    *rows = static_cast<png_bytep *>(calloc(height, sizeof(png_bytep)));
    if (!image.pixels || !*rows) {
        image.error = "Unable to allocate memory for the PNG image.";
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = image.pixels + y * rowBytes;
    png_read_image(pp, *rows);
    png_read_end(pp, nullptr);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.depth = depth;
    image.ppi = xdpi;
    return true;
}

bool decodePng(pappl_job_t *job, FILE *fp, Image &image)
{
    const Limits limits = limitsOf(job);
    PngContext context{job, &image, {}};
    png_structp pp = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, pngError, pngWarning);
    png_infop info = pp ? png_create_info_struct(pp) : nullptr;
    png_bytep *rows = nullptr;
    bool ok = false;
    if (!info)
        image.error = "Unable to allocate memory for the PNG image.";
    else
        ok = readPng(fp, &context, pp, info, &rows, &limits);
    if (!ok && image.error.empty())
        image.error = std::string("The PNG image cannot be read: ") + context.message + ".";
    png_destroy_read_struct(&pp, info ? &info : nullptr, nullptr);
    free(rows);
    return ok;
}

// --- JPEG -------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    pappl_job_t *job;
};

[[noreturn]] void jpegError(j_common_ptr info)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    error->manager.format_message(info, error->message);
    longjmp(error->jump, 1);
}

// libjpeg goes on after a file that ends early or loses its data (it fills
// the rest of the image): such a file is refused, the other warnings only
// logged.
void jpegMessage(j_common_ptr info, int level)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    if (level >= 0)
        return;  // trace messages
    if (error->manager.msg_code == JWRN_JPEG_EOF || error->manager.msg_code == JWRN_HIT_MARKER)
        jpegError(info);
    char text[JMSG_LENGTH_MAX];
    error->manager.format_message(info, text);
    papplLogJob(error->job, PAPPL_LOGLEVEL_WARN, "JPEG: %s", text);
}

// The libjpeg calls, with nothing here that a longjmp could skip.
bool readJpeg(pappl_job_t *job, FILE *fp, jpeg_decompress_struct *info, JpegError *error,
              pappl_pr_options_t **options, Image *image, const Limits *limits)
{
    if (setjmp(error->jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, fp);
    jpeg_read_header(info, TRUE);
    *options = papplJobCreatePrintOptions(job, 1, info->num_components > 1);
    info->quantize_colors = FALSE;
    if ((*options)->header.cupsNumColors == 1) {
        info->out_color_space = JCS_GRAYSCALE;
        info->out_color_components = 1;
        info->output_components = 1;
    } else {
        info->out_color_space = JCS_RGB;
        info->out_color_components = 3;
        info->output_components = 3;
    }
    jpeg_calc_output_dimensions(info);
    if (!fits(*image, "JPEG", info->output_width, info->output_height, info->output_components,
              *limits))
        return false;
    int xdpi = 0, ydpi = 0;
    if (info->density_unit == 1) {
        xdpi = info->X_density;
        ydpi = info->Y_density;
    } else if (info->density_unit == 2) {
        xdpi = info->X_density * 254 / 100;
        ydpi = info->Y_density * 254 / 100;
    }
    if (xdpi != ydpi) {
        snprintf(error->message, sizeof error->message,
                 "The JPEG image has pixels that are not square (%dx%ddpi).", xdpi, ydpi);
        image->error = error->message;
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(info->output_width) * info->output_components;
    image->pixels = static_cast<unsigned char *>(malloc(rowBytes * info->output_height));
    if (!image->pixels) {
        image->error = "Unable to allocate memory for the JPEG image.";
        return false;
    }
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = image->pixels + info->output_scanline * rowBytes;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    image->width = static_cast<int>(info->output_width);
    image->height = static_cast<int>(info->output_height);
    image->depth = info->output_components;
    image->ppi = xdpi;
    return true;
}

}  // namespace

bool pngFilter(pappl_job_t *job, pappl_device_t *device, void *)
{
    const char *filename = papplJobGetFilename(job);
    FILE *fp = filename ? fopen(filename, "rb") : nullptr;
    if (!fp)
        return refuse(job, std::string("Unable to open the PNG document: ") + strerror(errno) + ".");
    Image image;
    const bool ok = decodePng(job, fp, image);
    fclose(fp);
    if (!ok) {
        free(image.pixels);
        return refuse(job, image.error);
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "PNG image dimensions are %dx%dx%d, %ddpi.", image.width,
                image.height, image.depth, image.ppi);
    pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 1, image.depth == 3);
    options->copies = 1;
    const bool printed = papplJobFilterImage(job, device, options, image.pixels, image.width,
                                             image.height, image.depth, image.ppi, false);
    papplJobDeletePrintOptions(options);
    free(image.pixels);
    return printed;
}

bool jpegFilter(pappl_job_t *job, pappl_device_t *device, void *)
{
    const char *filename = papplJobGetFilename(job);
    FILE *fp = filename ? fopen(filename, "rb") : nullptr;
    if (!fp)
        return refuse(job, std::string("Unable to open the JPEG document: ") + strerror(errno) + ".");
    const Limits limits = limitsOf(job);
    Image image;
    jpeg_decompress_struct info;
    memset(&info, 0, sizeof info);
    JpegError error;
    memset(&error.manager, 0, sizeof error.manager);
    error.message[0] = '\0';
    error.job = job;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegError;
    error.manager.emit_message = jpegMessage;
    pappl_pr_options_t *options = nullptr;
    const bool ok = readJpeg(job, fp, &info, &error, &options, &image, &limits);
    jpeg_destroy_decompress(&info);
    fclose(fp);
    bool printed = false;
    if (!ok)
        refuse(job, !image.error.empty()
                        ? image.error
                        : std::string("The JPEG image cannot be read: ") + error.message + ".");
    else {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "JPEG image dimensions are %dx%dx%d, %ddpi.",
                    image.width, image.height, image.depth, image.ppi);
        options->copies = 1;
        printed = papplJobFilterImage(job, device, options, image.pixels, image.width,
                                      image.height, image.depth, image.ppi, true);
    }
    papplJobDeletePrintOptions(options);
    free(image.pixels);
    return printed;
}

}  // namespace zlapp
