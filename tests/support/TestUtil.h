// Small helpers shared by the unit tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

namespace zltest {

// Sets (or unsets, with a null value) an environment variable for a scope.
class EnvSetting {
public:
    EnvSetting(const char *name, const char *value) : name_(name)
    {
        if (const char *old = getenv(name)) {
            hadOld_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvSetting()
    {
        if (hadOld_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    EnvSetting(const EnvSetting &) = delete;
    EnvSetting &operator=(const EnvSetting &) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// The bytes of a list of values, as a string.
// A job's stream with its reception time (the job-information line) made
// one fixed text: two runs of one job compare equal across a second's turn.
inline std::string maskReceptionTime(const std::string &stream)
{
    static const std::regex kTime("ReceptionTime=[0-9:]{8} [0-9/]{10}");
    return std::regex_replace(stream, kTime, "ReceptionTime=00:00:00 2000/01/01");
}

inline std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

// "FD 01 04" to the bytes FD 01 04 (spaces are ignored).
inline std::vector<uint8_t> hex(const std::string &s)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

}  // namespace zltest
