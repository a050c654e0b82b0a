// A sample authentication plug-in bundle of our own. It implements the two
// objects the filter uses with simple, fully deterministic behaviour (no
// clock, no host name, no files), so that its text can be tested byte for
// byte:
//
// Job information (getJobInfo), one line each:
//   @PJL ZELAUXJOBINFO DATA="SampleUser=<user>"
//   @PJL ZELAUXJOBINFO DATA="SampleTitle=<title>"
//   @PJL ZELAUXJOBINFO DATA="SamplePrinter=<printer>"
//   @PJL ZELAUXJOBINFO DATA="SampleNumberUp=<number-up>"
//   @PJL ZELAUXJOBINFO DATA="SampleModel=<PPD attribute ModelName>"
//   @PJL ZELAUXJOBINFO DATA="SampleState=<ready|new>,<enabled|disabled>"
// ("ready" once initialize was called; "enabled" when the user-
// authentication object says so).
//
// Account data (getAccountData): "ACCT-" and the job option
// "ZLSampleAccount", or the user when the job does not give it.
//
// User authentication: enabled unless the job option "ZLSampleUserAuth" is
// "False" (any case).
//   writeRequirement:     @PJL ZELSAMPLEAUTH USER="<user>" ATTRIBUTES="<model or none>" INSTALLABLE="<PPD model name>"
//   writeRequirementData: @PJL ZELSAMPLEAUTHDATA ACCOUNT="<account data>"
//                         then, when the job option "ZLSamplePadding" is a
//                         count n (at most 65536), a line of n "P" bytes.
// USER is the name given by setUserName; ATTRIBUTES is the ModelName of the
// attribute map given by setAttributes ("none" when it was not called).
//
// Every outside text is cleaned as the filter does: a double quote becomes a
// space and the text ends before its first control byte.
//
// Built with SAMPLE_OMIT_ENTRY defined, the bundle lacks the entry point
// "UserAuthDestroyInterface" (for the loader's tests).

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#include "PluginInterfaces.h"

#define SAMPLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string clean(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            break;
        out.push_back(c == '"' ? ' ' : static_cast<char>(c));
    }
    return out;
}

std::string infoLine(const std::string &name, const std::string &value)
{
    return "@PJL ZELAUXJOBINFO DATA=\"" + name + "=" + clean(value) + "\"\n";
}

}  // namespace

// The job options, parsed once.
class CupsOptionInterface {
public:
    explicit CupsOptionInterface(const char *text)
    {
        cups_option_t *options = nullptr;
        int n = cupsParseOptions(text ? text : "", 0, &options);
        for (int i = 0; i < n; ++i)
            values_[options[i].name] = options[i].value ? options[i].value : "";
        cupsFreeOptions(n, options);
    }
    const std::string *find(const std::string &name) const
    {
        auto it = values_.find(name);
        return it == values_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, std::string> values_;
};

// What the plug-in takes from the PPD itself.
class InstallableOptionInterface {
public:
    explicit InstallableOptionInterface(ppd_file_t *ppd)
        : model_(ppd && ppd->modelname ? ppd->modelname : "")
    {
    }
    const std::string &model() const { return model_; }

private:
    std::string model_;
};

namespace {

class SampleUserAuth final : public UserAuthInterface {
public:
    SampleUserAuth(std::string accountData, InstallableOptionInterface *installable,
                   CupsOptionInterface *options)
        : accountData_(std::move(accountData)),
          installable_(installable ? installable->model() : "")
    {
        const std::string *flag = options ? options->find("ZLSampleUserAuth") : nullptr;
        enabled_ = !(flag && strcasecmp(flag->c_str(), "False") == 0);
        const std::string *padding = options ? options->find("ZLSamplePadding") : nullptr;
        if (padding) {
            long n = strtol(padding->c_str(), nullptr, 10);
            padding_ = n < 0 ? 0 : (n > 65536 ? 65536 : static_cast<size_t>(n));
        }
    }

    void setAttributes(AttributeMap *attributes, std::string) override
    {
        attributes_ = "none";
        if (attributes) {
            auto it = attributes->find("ModelName");
            attributes_ = it == attributes->end() ? std::string() : it->second;
        }
    }
    void writeRequirement(std::string &stream) override
    {
        stream += "@PJL ZELSAMPLEAUTH USER=\"" + clean(user_) + "\" ATTRIBUTES=\"" +
                  clean(attributes_) + "\" INSTALLABLE=\"" + clean(installable_) + "\"\n";
    }
    void writeRequirementData(std::string &stream) override
    {
        stream += "@PJL ZELSAMPLEAUTHDATA ACCOUNT=\"" + clean(accountData_) + "\"\n";
        if (padding_)
            stream += std::string(padding_, 'P') + "\n";
    }
    void setUserName(std::string user) override { user_ = std::move(user); }
    bool isEnabled() override { return enabled_; }

private:
    std::string accountData_;
    std::string installable_;
    std::string attributes_ = "none";
    std::string user_;
    bool enabled_ = true;
    size_t padding_ = 0;
};

class SampleJobAccounting final : public JobAccountingInterface {
public:
    SampleJobAccounting(AttributeMap *attributes, CupsOptionInterface *options, std::string title,
                        std::string user, std::string printer, std::string numberUp)
        : title_(std::move(title)), user_(std::move(user)), printer_(std::move(printer)),
          numberUp_(std::move(numberUp))
    {
        if (attributes) {
            auto it = attributes->find("ModelName");
            if (it != attributes->end())
                model_ = it->second;
        }
        const std::string *account = options ? options->find("ZLSampleAccount") : nullptr;
        account_ = account ? *account : user_;
    }

    void initialize() override { initialized_ = true; }
    void getJobInfo(UserAuthInterface *userAuth, std::string &jobInfo) override
    {
        jobInfo += infoLine("SampleUser", user_);
        jobInfo += infoLine("SampleTitle", title_);
        jobInfo += infoLine("SamplePrinter", printer_);
        jobInfo += infoLine("SampleNumberUp", numberUp_);
        jobInfo += infoLine("SampleModel", model_);
        std::string state = initialized_ ? "ready" : "new";
        state += (userAuth && userAuth->isEnabled()) ? ",enabled" : ",disabled";
        jobInfo += infoLine("SampleState", state);
    }
    std::string getAccountData() override { return "ACCT-" + account_; }

private:
    std::string title_, user_, printer_, numberUp_, model_, account_;
    bool initialized_ = false;
};

}  // namespace

SAMPLE_EXPORT CupsOptionInterface *CupsOptionGetInterface(const char *options)
{
    return new CupsOptionInterface(options);
}

SAMPLE_EXPORT void CupsOptionDestroyInterface(void *object)
{
    delete static_cast<CupsOptionInterface *>(object);
}

SAMPLE_EXPORT InstallableOptionInterface *InstallableOptionGetInterface(ppd_file_t *ppd)
{
    return new InstallableOptionInterface(ppd);
}

SAMPLE_EXPORT void InstallableOptionDestroyInterface(void *object)
{
    delete static_cast<InstallableOptionInterface *>(object);
}

SAMPLE_EXPORT JobAccountingInterface *JobAccountingGetInterface(
    AttributeMap *attributes, CupsOptionInterface *options, std::string title, std::string user,
    std::string printer, std::string numberUp)
{
    return new SampleJobAccounting(attributes, options, std::move(title), std::move(user),
                                   std::move(printer), std::move(numberUp));
}

SAMPLE_EXPORT void JobAccountingDestroyInterface(void *object)
{
    delete static_cast<SampleJobAccounting *>(static_cast<JobAccountingInterface *>(object));
}

SAMPLE_EXPORT UserAuthInterface *UserAuthGetInterface(std::string accountData,
                                                      InstallableOptionInterface *installable,
                                                      CupsOptionInterface *options)
{
    return new SampleUserAuth(std::move(accountData), installable, options);
}

#ifndef SAMPLE_OMIT_ENTRY
SAMPLE_EXPORT void UserAuthDestroyInterface(void *object)
{
    delete static_cast<SampleUserAuth *>(static_cast<UserAuthInterface *>(object));
}
#endif
