#include "platform/win32/com_apartment_win.hpp"

namespace qmk::win {

ComApartment::ComApartment(DWORD mode) : hr_(CoInitializeEx(nullptr, mode)) {}

ComApartment::~ComApartment() {
    if (SUCCEEDED(hr_)) {
        CoUninitialize();
    }
}

bool in_single_threaded_apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier))) {
        return false; // CO_E_NOTINITIALIZED: in no apartment at all
    }
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

} // namespace qmk::win
