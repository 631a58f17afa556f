#pragma once

#include <locale>
#include <string>

namespace ozl::test
{

// Makes the process-wide C++ locale one that writes numbers with a decimal
// comma and groups thousands with a point, as many users' systems do, while
// the object lives. Built from a facet, so no system locale is needed.
class ScopedCommaLocale
{
public:
    ScopedCommaLocale() : previous (std::locale::global (std::locale (std::locale::classic(), new CommaPunctuation))) {}
    ~ScopedCommaLocale() { std::locale::global (previous); }

    ScopedCommaLocale (const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator= (const ScopedCommaLocale&) = delete;

private:
    struct CommaPunctuation : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    std::locale previous;
};

} // namespace ozl::test
