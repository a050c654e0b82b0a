// The objects the authentication plug-in bundle hands to the filter.
//
// The bundle is built separately and loaded at run time, so the layout of
// these interfaces is a binary contract: the virtual operations keep this
// exact slot order and no virtual destructor is added (it would take a slot).
// Objects are never destroyed by the filter; they live until the process ends.
#pragma once

#include <map>
#include <string>

#include <cups/ppd.h>

using AttributeMap = std::map<std::string, std::string>;

class CupsOptionInterface;          // opaque: only passed on
class InstallableOptionInterface;   // opaque: only passed on
class UserAuthInterface;

class JobAccountingInterface {
public:
    virtual void initialize() = 0;
    virtual void getJobInfo(UserAuthInterface *userAuth, std::string &jobInfo) = 0;
    virtual std::string getAccountData() = 0;

protected:
    ~JobAccountingInterface() = default;
};

class UserAuthInterface {
public:
    virtual void setAttributes(AttributeMap *attributes, std::string user) = 0;
    virtual void writeRequirement(std::string &stream) = 0;
    virtual void writeRequirementData(std::string &stream) = 0;
    virtual void setUserName(std::string user) = 0;
    virtual bool isEnabled() = 0;

protected:
    ~UserAuthInterface() = default;
};

// Entry points, looked up by name in the bundle (exported with C names).
typedef CupsOptionInterface *(*CupsOptionGetInterfaceFn)(const char *options);
typedef InstallableOptionInterface *(*InstallableOptionGetInterfaceFn)(ppd_file_t *ppd);
typedef void (*DestroyInterfaceFn)(void *object);
typedef JobAccountingInterface *(*JobAccountingGetInterfaceFn)(
    AttributeMap *attributes, CupsOptionInterface *options, std::string title,
    std::string user, std::string printer, std::string numberUp);
typedef UserAuthInterface *(*UserAuthGetInterfaceFn)(
    std::string accountData, InstallableOptionInterface *installable,
    CupsOptionInterface *options);
