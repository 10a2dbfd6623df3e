// The failure of an import or an export, worded for the user.
#pragma once

#include <stdexcept>

// Its text names the place at fault: "line 7: ..." for CSV, "element <Entry> at line 12: ..." for XML.
// Nothing has been imported and no file has been written when it is thrown.
class EExchangeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
