// The printer-ready document setting (PrinterReady.h) and its check before
// PAPPL takes a job's document.

#include "PrinterReady.h"
#include "Interpose.h"

#include <dlfcn.h>
#include <strings.h>

#include <string>

namespace zlapp {

namespace {

bool printerDefault(ipp_t *defaults, const char *setting)
{
    const std::string name = std::string(setting) + "-default";
    ipp_attribute_t *attr = ippFindAttribute(defaults, name.c_str(), IPP_TAG_BOOLEAN);
    return attr && ippGetBoolean(attr, 0);
}

}  // namespace

bool printerReadyAllowed(pappl_printer_t *printer)
{
    ipp_t *defaults = papplPrinterGetDriverAttributes(printer);
    if (!defaults)
        return false;
    const bool framed = printerDefault(defaults, "zl-job-accounting") ||
                        printerDefault(defaults, "zl-user-authentication");
    const bool allowed = !framed || printerDefault(defaults, kPrinterReadyAttribute);
    ippDelete(defaults);
    return allowed;
}

}  // namespace zlapp

#if defined(ZL_PAPPL_VALIDATE_HOOK)

extern "C" {

// PAPPL's check of a request's document attributes (Print-Job,
// Validate-Job, Create-Job, Send-Document), made before the job is created
// or the document read. PAPPL's own check first; then a document in the
// driver's format is refused where the printer does not take it.
bool _papplJobValidateDocumentAttributes(pappl_client_t *client)
{
    using Validate = bool (*)(pappl_client_t *);
    static const auto validate =
        ::zlapp::libraryFunction<Validate>("_papplJobValidateDocumentAttributes");
    if (!validate(client))
        return false;
    ipp_t *request = papplClientGetRequest(client);
    pappl_printer_t *printer = papplClientGetPrinter(client);
    if (!request || !printer || ippGetOperation(request) == IPP_OP_CREATE_JOB)
        return true;
    ipp_attribute_t *attr = ippFindAttribute(request, "document-format-detected", IPP_TAG_MIMETYPE);
    if (!attr)
        attr = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
    const char *format = ippGetString(attr, 0, nullptr);
    pappl_pr_driver_data_t data;
    if (!format || !papplPrinterGetDriverData(printer, &data) || !data.format ||
        strcasecmp(format, data.format) != 0 || zlapp::printerReadyAllowed(printer))
        return true;
    papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Refused a document in %s: %s", format,
                   zlapp::kPrinterReadyRefused);
    papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, "%s",
                          zlapp::kPrinterReadyRefused);
    ipp_t *response = papplClientGetResponse(client);
    if (ipp_attribute_t *copy = ippCopyAttribute(response, attr, 0))
        ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
    return false;
}

}  // extern "C"

#endif
