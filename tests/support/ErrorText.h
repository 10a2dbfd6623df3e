// The message of the exception a call raises, for tests that check error texts whole.
#pragma once

#include <string>

// The what() of the exception of type TError that call raises; "no error" when it raises none. Other
// exceptions pass through and fail the test.
template <typename TError, typename TCall> std::string ErrorText(TCall&& call)
{
    try {
        call();
    } catch (const TError& e) {
        return e.what();
    }
    return "no error";
}
