// The "ZL Settings" page of a printer: the printer defaults of the ZL
// settings (the vendor attributes of its driver), shown and changed.

#include "WebPage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Drivers.h"
#include "Settings.h"
#include "Strings.h"

namespace zlapp {

namespace {

// The strings files, per language of kStringLanguages. PAPPL keeps pointers
// to their text: they live as long as the program.
std::vector<std::string> &localizations()
{
    // The vector is made on the first call and shared: loadLocalizations fills it and
    // addLocalizations passes on the c_str() pointers. Once they have been handed over, clearing,
    // refilling or growing it would leave PAPPL with dangling pointers.
    static std::vector<std::string> files;
    return files;
}

// Settings shown on the page; the password is never a printer default.
bool shown(const char *name) { return strcmp(name, kPasswordAttribute) != 0; }

// Length 0 means up to the terminating null. Besides element text this is also used inside a
// quoted attribute value, where a bare quote would end the value early.
void escape(pappl_client_t *client, const char *text) { papplClientHTMLEscape(client, text, 0); }

// The client's language's text for key, or fallback when it has none.
const char *localized(pappl_client_t *client, const std::string &key, const char *fallback)
{
    // PAPPL gives back the key itself when it has no translation. The comparison is by content,
    // not by pointer, so the fallback is used then. This also matters for lifetime: valueText
    // passes a temporary key, and a pointer into it is never returned, because its text equals the
    // key.
    const char *text = papplClientGetLocString(client, key.c_str());
    return text && key != text ? text : fallback;
}

// The text of a value of a setting ("zl-trapping.narrow").
const char *valueText(pappl_client_t *client, const char *name, const char *value, const char *fallback)
{
    return localized(client, std::string(name) + "." + value, fallback);
}

// Writes the whole page from the printer's current driver data and attributes. A null status means
// no banner; otherwise it is an English text that also serves as the key of its translation.
void showForm(pappl_client_t *client, pappl_printer_t *printer, const char *status)
{
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    // This attribute set belongs to the caller. The names of the supported values printed in the
    // loop point into it, so it is deleted only after the form is written.
    ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
    char path[256];
    papplPrinterGetPath(printer, "zl", path, sizeof path);
    papplClientHTMLPrinterHeader(client, printer, "ZL Settings", 0, nullptr, nullptr);
    if (status) {
        papplClientHTMLPuts(client, "<div class=\"banner\">");
        escape(client, papplClientGetLocString(client, status));
        papplClientHTMLPuts(client, "</div>\n");
    }
    papplClientHTMLStartForm(client, path, false);
    papplClientHTMLPuts(client, "<table class=\"form\">\n<tbody>\n");
    for (int i = 0; i < data.num_vendor; ++i) {
        const char *name = data.vendor[i];
        if (!shown(name))
            continue;
        // The two attributes are found by name: "zl-trapping" gives "zl-trapping-default" for the
        // value and "zl-trapping-supported" for the choices. The type of the second decides which
        // input the row gets.
        const std::string def = std::string(name) + "-default";
        const std::string sup = std::string(name) + "-supported";
        ipp_attribute_t *defAttr = ippFindAttribute(attrs, def.c_str(), IPP_TAG_ZERO);
        ipp_attribute_t *supAttr = ippFindAttribute(attrs, sup.c_str(), IPP_TAG_ZERO);
        // Stays empty when there is no default. A keyword list then has no entry marked as
        // selected, and an on/off setting shows as off.
        char current[1024] = "";
        // Text settings are copied as they are, because ippAttributeString formats a value for
        // display and the field must hold exactly what will be posted back.
        if (defAttr && isTextSetting(name))
            snprintf(current, sizeof current, "%s",
                     ippGetString(defAttr, 0, nullptr) ? ippGetString(defAttr, 0, nullptr) : "");
        else if (defAttr)
            ippAttributeString(defAttr, current, sizeof current);
        papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">", name);
        escape(client, localized(client, name, name + 3));  // else without the "zl-" prefix
        papplClientHTMLPuts(client, ":</label></th><td>");
        // Without a supported attribute the setting is treated as free text, which leads to the
        // last branch.
        const ipp_tag_t tag = supAttr ? ippGetValueTag(supAttr) : IPP_TAG_TEXT;
        if (tag == IPP_TAG_KEYWORD) {
            papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\">", name, name);
            for (int j = 0; j < ippGetCount(supAttr); ++j) {
                const char *value = ippGetString(supAttr, j, nullptr);
                papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", value,
                                      strcmp(value, current) == 0 ? " selected" : "");
                escape(client, valueText(client, name, value, value));
                papplClientHTMLPuts(client, "</option>");
            }
            papplClientHTMLPuts(client, "</select>");
        } else if (tag == IPP_TAG_BOOLEAN) {
            // The formatted boolean is "true" or "false". Exactly one of the two options is
            // marked, since everything but "true" counts as off. A list is used rather than a
            // checkbox because a browser sends nothing for an unticked box, and saveForm skips
            // settings that are missing from the form.
            const bool on = strcmp(current, "true") == 0;
            papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\"><option value=\"true\"%s>",
                                  name, name, on ? " selected" : "");
            escape(client, valueText(client, name, "true", "on"));
            papplClientHTMLPrintf(client, "</option><option value=\"false\"%s>", on ? "" : " selected");
            escape(client, valueText(client, name, "false", "off"));
            papplClientHTMLPuts(client, "</option></select>");
        } else if (tag == IPP_TAG_RANGE) {
            int upper = 0;
            // ippGetRange returns the lower bound and stores the upper one. The limits only guide
            // the browser; saveForm tests the posted number against the same attribute.
            int lower = ippGetRange(supAttr, 0, &upper);
            papplClientHTMLPrintf(client,
                                  "<input type=\"number\" name=\"%s\" id=\"%s\" min=\"%d\" max=\"%d\" value=\"%s\">",
                                  name, name, lower, upper, current);
        } else {
            // The limit goes with the 255 that saveForm allows, which it counts in bytes.
            papplClientHTMLPrintf(client, "<input type=\"text\" name=\"%s\" id=\"%s\" maxlength=\"255\" value=\"",
                                  name, name);
            escape(client, current);
            papplClientHTMLPuts(client, "\">");
        }
        papplClientHTMLPuts(client, "</td></tr>\n");
    }
    papplClientHTMLPuts(client, "<tr><th></th><td><input type=\"submit\" value=\"");
    escape(client, papplClientGetLocString(client, "Save Changes"));
    papplClientHTMLPuts(client, "\"></td></tr>\n</tbody></table></form>\n");
    papplClientHTMLPrinterFooter(client);
    ippDelete(attrs);
}

// Changes the defaults from the form; the status text for the page.
const char *saveForm(pappl_client_t *client, pappl_printer_t *printer)
{
    // The options array is allocated by papplClientGetForm and freed at the end on every path. The
    // values read from it below are pointers into it.
    cups_option_t *form = nullptr;
    int count = papplClientGetForm(client, &form);
    const char *status = nullptr;
    // Checks the hidden session value that papplClientHTMLStartForm put into the form, so a post
    // that did not come from this page's form changes nothing.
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
            // The fields carry the vendor attribute names, so the driver's own list decides what
            // is looked up and other form fields are ignored. The password is skipped even if a
            // form contains it.
            const char *value = cupsGetOption(name, count, form);
            if (!value || !shown(name))
                continue;
            const std::string sup = std::string(name) + "-supported";
            ipp_attribute_t *supAttr = ippFindAttribute(attrs, sup.c_str(), IPP_TAG_ZERO);
            bool ok = true;
            // Mirrors the input types of showForm: a keyword must be in the list, a number inside
            // the range, a boolean one of the two words, and anything else at most 255 bytes long.
            if (supAttr && ippGetValueTag(supAttr) == IPP_TAG_KEYWORD)
                ok = ippContainsString(supAttr, value);
            else if (supAttr && ippGetValueTag(supAttr) == IPP_TAG_RANGE)
                ok = ippContainsInteger(supAttr, atoi(value));
            else if (supAttr && ippGetValueTag(supAttr) == IPP_TAG_BOOLEAN)
                ok = strcmp(value, "true") == 0 || strcmp(value, "false") == 0;
            else
                ok = strlen(value) <= 255;
            // One refused value stops the loop and, through status, the whole save: settings
            // accepted before it are not stored either.
            if (!ok) {
                status = "A value is not supported.";
                break;
            }
            // cupsAddOption copies name and value and returns the new count, so this list is freed
            // on its own, apart from the form.
            numVendor = cupsAddOption(name, value, numVendor, &vendor);
        }
        // The driver data goes back as it was read; the changes travel in the vendor options.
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

// PAPPL calls this for both showing and posting the page, with the printer that addPage registered
// as data. Returning true means that the request has been answered.
bool settingsPage(pappl_client_t *client, void *data)
{
    auto *printer = static_cast<pappl_printer_t *>(data);
    // When this fails PAPPL has already sent its own answer, so nothing more may be written to the
    // client.
    if (!papplClientHTMLAuthorize(client))
        return true;
    const char *status = nullptr;
    // Saving comes before showForm, which reads the defaults afresh and so shows the values just
    // stored.
    if (papplClientGetMethod(client) == HTTP_STATE_POST)
        status = saveForm(client, printer);
    // The printer header starts the response.
    showForm(client, printer, status);
    return true;
}

// The resource path is built the same way as the form's target in showForm. If the two differed, a
// posted form would not come back to settingsPage.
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

void loadLocalizations()
{
    // The order of kDrivers counts: an option found in several PPDs takes its texts from the first
    // of them. Names without a driver are passed over.
    std::vector<std::string> files;
    for (int i = 0; i < kDriverCount; ++i)
        if (const DriverInfo *driver = findDriver(kDrivers[i].name))
            files.push_back(ppdPath(*driver));
    // Starting empty lets a repeated call replace the texts instead of adding to them. Entry i
    // must stay the text of kStringLanguages[i], because addLocalizations pairs them by index.
    localizations().clear();
    for (size_t i = 0; i < kStringLanguageCount; ++i)
        localizations().push_back(settingStringsOf(files, kStringLanguages[i]));
}

void addLocalizations(pappl_system_t *system)
{
    // PAPPL reads a strings resource into its texts of that language when
    // it is added. The resource itself is removed again: PAPPL 1.3 appends
    // another "printer-strings-languages-supported" to the printer's own
    // attributes at every Get-Printer-Attributes while a strings resource
    // exists, so that the answers carry the attribute many times over. The
    // texts stay; IPP clients get no printer-strings-uri.
    for (size_t i = 0; i < localizations().size(); ++i) {
        // The path is needed only to add the resource and to remove the same one again. If
        // loadLocalizations has not run, the vector is empty and the loop does nothing.
        const std::string path = std::string("/zl/") + kStringLanguages[i] + ".strings";
        papplSystemAddStringsData(system, path.c_str(), kStringLanguages[i], localizations()[i].c_str());
        papplSystemRemoveResource(system, path.c_str());
    }
}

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
    // Clears the fields that are not set below.
    memset(supplies, 0, sizeof supplies);
    for (int i = 0; i < 4; ++i) {
        supplies[i].color = toners[i].color;
        snprintf(supplies[i].description, sizeof supplies[i].description, "%s", toners[i].name);
        // Toner is used up; false would describe something that fills, such as a waste container.
        supplies[i].is_consumed = true;
        // -1 is PAPPL's value for an unknown level. The 0 left by memset would show the toner as
        // empty.
        supplies[i].level = -1;
        supplies[i].type = PAPPL_SUPPLY_TYPE_TONER;
    }
    // PAPPL copies the entries, so the local array may go out of scope.
    papplPrinterSetSupplies(printer, 4, supplies);
}

}  // namespace zlapp
