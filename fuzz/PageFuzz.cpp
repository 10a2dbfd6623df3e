// Page bytes: an initialised page of the chosen type with the input laid over it, read through the page
// header and the decoder of its type.
#include "FuzzPage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t choice = input.U8();
    TVDBPage page(choice % 2 == 0 ? 4096 : 64 + input.U8());
    page.SetInitialisedHeader();
    page.SetPageType(input.U8() % 18);
    page.SetNextPageNo(kNoPage);
    const std::size_t recordSize = 1 + input.U8();
    input.Overlay(page.Buffer());
    FuzzReadPage(page, recordSize);
    return 0;
}
