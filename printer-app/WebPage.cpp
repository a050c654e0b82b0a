// The "ZL Settings" page of a printer: the printer defaults of the ZL
// settings (the vendor attributes of its driver), shown and changed.

#include "WebPage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Settings.h"

namespace zlapp {

namespace {

// Settings shown on the page; the password is never a printer default.
bool shown(const char *name) { return strcmp(name, kPasswordAttribute) != 0; }

void escape(pappl_client_t *client, const char *text) { papplClientHTMLEscape(client, text, 0); }

void showForm(pappl_client_t *client, pappl_printer_t *printer, const char *status)
{
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
    char path[256];
    papplPrinterGetPath(printer, "zl", path, sizeof path);
    papplClientHTMLPrinterHeader(client, printer, "ZL Settings", 0, nullptr, nullptr);
    if (status)
        papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", status);
    papplClientHTMLStartForm(client, path, false);
    papplClientHTMLPuts(client, "<table class=\"form\">\n<tbody>\n");
    for (int i = 0; i < data.num_vendor; ++i) {
        const char *name = data.vendor[i];
        if (!shown(name))
            continue;
        const std::string def = std::string(name) + "-default";
        const std::string sup = std::string(name) + "-supported";
        ipp_attribute_t *defAttr = ippFindAttribute(attrs, def.c_str(), IPP_TAG_ZERO);
        ipp_attribute_t *supAttr = ippFindAttribute(attrs, sup.c_str(), IPP_TAG_ZERO);
        char current[256] = "";
        if (defAttr)
            ippAttributeString(defAttr, current, sizeof current);
        papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">", name);
        escape(client, name + 3);  // without the "zl-" prefix
        papplClientHTMLPuts(client, ":</label></th><td>");
        const ipp_tag_t tag = supAttr ? ippGetValueTag(supAttr) : IPP_TAG_TEXT;
        if (tag == IPP_TAG_KEYWORD) {
            papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\">", name, name);
            for (int j = 0; j < ippGetCount(supAttr); ++j) {
                const char *value = ippGetString(supAttr, j, nullptr);
                papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", value,
                                      strcmp(value, current) == 0 ? " selected" : "", value);
            }
            papplClientHTMLPuts(client, "</select>");
        } else if (tag == IPP_TAG_BOOLEAN) {
            papplClientHTMLPrintf(client,
                                  "<select name=\"%s\" id=\"%s\"><option value=\"true\"%s>on</option>"
                                  "<option value=\"false\"%s>off</option></select>",
                                  name, name, strcmp(current, "true") == 0 ? " selected" : "",
                                  strcmp(current, "true") != 0 ? " selected" : "");
        } else if (tag == IPP_TAG_RANGE) {
            int upper = 0;
            int lower = ippGetRange(supAttr, 0, &upper);
            papplClientHTMLPrintf(client,
                                  "<input type=\"number\" name=\"%s\" id=\"%s\" min=\"%d\" max=\"%d\" value=\"%s\">",
                                  name, name, lower, upper, current);
        } else {
            papplClientHTMLPrintf(client, "<input type=\"text\" name=\"%s\" id=\"%s\" maxlength=\"255\" value=\"",
                                  name, name);
            escape(client, current);
            papplClientHTMLPuts(client, "\">");
        }
        papplClientHTMLPuts(client, "</td></tr>\n");
    }
    papplClientHTMLPuts(client,
                        "<tr><th></th><td><input type=\"submit\" value=\"Save Changes\"></td></tr>\n"
                        "</tbody></table></form>\n");
    papplClientHTMLPrinterFooter(client);
    ippDelete(attrs);
}

// Changes the defaults from the form; the status text for the page.
const char *saveForm(pappl_client_t *client, pappl_printer_t *printer)
{
    cups_option_t *form = nullptr;
    int count = papplClientGetForm(client, &form);
    const char *status = nullptr;
    if (!papplClientIsValidForm(client, count, form)) {
        status = "Invalid form data.";
    } else {
        pappl_pr_driver_data_t data;
        papplPrinterGetDriverData(printer, &data);
        ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
        cups_option_t *vendor = nullptr;
        int numVendor = 0;
        for (int i = 0; i < data.num_vendor; ++i) {
            const char *name = data.vendor[i];
            const char *value = cupsGetOption(name, count, form);
            if (!value || !shown(name))
                continue;
            const std::string sup = std::string(name) + "-supported";
            ipp_attribute_t *supAttr = ippFindAttribute(attrs, sup.c_str(), IPP_TAG_ZERO);
            bool ok = true;
            if (supAttr && ippGetValueTag(supAttr) == IPP_TAG_KEYWORD)
                ok = ippContainsString(supAttr, value);
            else if (supAttr && ippGetValueTag(supAttr) == IPP_TAG_RANGE)
                ok = ippContainsInteger(supAttr, atoi(value));
            else if (supAttr && ippGetValueTag(supAttr) == IPP_TAG_BOOLEAN)
                ok = strcmp(value, "true") == 0 || strcmp(value, "false") == 0;
            else
                ok = strlen(value) <= 255;
            if (!ok) {
                status = "A value is not supported.";
                break;
            }
            numVendor = cupsAddOption(name, value, numVendor, &vendor);
        }
        if (!status) {
            status = papplPrinterSetDriverDefaults(printer, &data, numVendor, vendor)
                         ? "Changes saved."
                         : "Unable to save the changes.";
        }
        cupsFreeOptions(numVendor, vendor);
        ippDelete(attrs);
    }
    cupsFreeOptions(count, form);
    return status;
}

bool settingsPage(pappl_client_t *client, void *data)
{
    auto *printer = static_cast<pappl_printer_t *>(data);
    if (!papplClientHTMLAuthorize(client))
        return true;
    const char *status = nullptr;
    if (papplClientGetMethod(client) == HTTP_STATE_POST)
        status = saveForm(client, printer);
    // The printer header starts the response.
    showForm(client, printer, status);
    return true;
}

void addPage(pappl_printer_t *printer, void *)
{
    char path[256];
    papplPrinterGetPath(printer, "zl", path, sizeof path);
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html",
                                   settingsPage, printer);
    papplPrinterAddLink(printer, "ZL Settings", path,
                        PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
}

}  // namespace

void printerCreated(pappl_printer_t *printer, void *data)
{
    addPage(printer, data);
    // The four toners, at levels the printer does not report here.
    static const struct {
        pappl_supply_color_t color;
        const char *name;
    } toners[] = {{PAPPL_SUPPLY_COLOR_CYAN, "Cyan Toner"},
                  {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Toner"},
                  {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Toner"},
                  {PAPPL_SUPPLY_COLOR_BLACK, "Black Toner"}};
    pappl_supply_t supplies[4];
    memset(supplies, 0, sizeof supplies);
    for (int i = 0; i < 4; ++i) {
        supplies[i].color = toners[i].color;
        snprintf(supplies[i].description, sizeof supplies[i].description, "%s", toners[i].name);
        supplies[i].is_consumed = true;
        supplies[i].level = -1;
        supplies[i].type = PAPPL_SUPPLY_TYPE_TONER;
    }
    papplPrinterSetSupplies(printer, 4, supplies);
}

}  // namespace zlapp
