// A host's process-wide C++ locale with decimal commas and thousands points, built in the test
// (so no system locale is needed), set for one scope and restored after it.
#pragma once

#include <locale>
#include <string>

namespace test
{

struct CommaDecimals : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class HostLocale
{
public:
    HostLocale() : previous (std::locale::global (std::locale (std::locale::classic(), new CommaDecimals))) {}
    ~HostLocale() { std::locale::global (previous); }

    HostLocale (const HostLocale&) = delete;
    HostLocale& operator= (const HostLocale&) = delete;

private:
    std::locale previous;
};

} // namespace test
