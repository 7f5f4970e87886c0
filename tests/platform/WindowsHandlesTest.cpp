// The Windows kinds of the one handle owner, against the system itself (under Wine on
// the build machines): a handle, a key, a GDI object and a COM reference are given back
// when their last owner ends, and a COM apartment is left as it was entered.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include "platform/Handles.h"

#ifdef _WIN32
#include "platform/ComPtr.h"
#include "platform/WindowsHandles.h"

#include <windows.h>
#endif

namespace quarnel {
namespace {

#ifdef _WIN32

std::wstring UniqueName(const wchar_t* what)
{
    return std::wstring(L"quarnel-handles-") + what + L"-" + std::to_wstring(GetCurrentProcessId());
}

TEST(WindowsHandleOwner, BothOfWindowsNonesHoldNothing)
{
    EXPECT_FALSE(TWindowsHandle().Owns());
    EXPECT_FALSE(TWindowsHandle(nullptr).Owns());
    EXPECT_FALSE(TWindowsHandle(INVALID_HANDLE_VALUE).Owns());
    EXPECT_FALSE(TFileSearch().Owns());
    EXPECT_FALSE(TFileSearch(INVALID_HANDLE_VALUE).Owns());
}

TEST(WindowsHandleOwner, AnEventLivesAsLongAsItsLastOwner)
{
    const std::wstring name = UniqueName(L"event");
    auto opens = [&name] { return TWindowsHandle(OpenEventW(SYNCHRONIZE, FALSE, name.c_str())).Owns(); };
    {
        TWindowsHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
        ASSERT_TRUE(event.Owns());
        TWindowsHandle moved(std::move(event));
        EXPECT_TRUE(opens());
    }
    EXPECT_FALSE(opens());
}

TEST(WindowsHandleOwner, AFileHeldAloneIsFreeOnceItsOwnerEnds)
{
    wchar_t folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring path = std::wstring(folder) + UniqueName(L"file") + L".tmp";
    auto openAlone = [&path] {
        return TWindowsHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    {
        const TWindowsHandle file = openAlone();
        ASSERT_TRUE(file.Owns());
        EXPECT_FALSE(openAlone().Owns());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(openAlone().Owns());
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

TEST(WindowsHandleOwner, ARegistryKeyIsClosedWithItsOwner)
{
    const std::wstring path = L"Software\\" + UniqueName(L"key");
    HKEY raw = nullptr;
    {
        TRegistryKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Put(), nullptr),
            ERROR_SUCCESS);
        raw = key.Get();
        EXPECT_EQ(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
    }
    EXPECT_NE(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
}

TEST(WindowsHandleOwner, AGdiObjectIsDeletedWithItsOwner)
{
    HBRUSH raw = nullptr;
    {
        TGdiObject<HBRUSH> brush(CreateSolidBrush(RGB(1, 2, 3)));
        raw = brush.Get();
        EXPECT_EQ(GetObjectType(raw), static_cast<DWORD>(OBJ_BRUSH));
        TGdiObject<HBRUSH> moved;
        moved = std::move(brush);
        EXPECT_EQ(GetObjectType(raw), static_cast<DWORD>(OBJ_BRUSH));
    }
    EXPECT_EQ(GetObjectType(raw), 0u);
}

// An object of its own that counts its references.
class TCounted : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override
    {
        if (id != __uuidof(IUnknown)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++References; }
    ULONG STDMETHODCALLTYPE Release() override { return --References; }
    ULONG References = 1;
};

TEST(WindowsComOwner, EachReferenceIsReleasedOnceByItsLastOwner)
{
    TCounted object;
    {
        TComPtr<IUnknown> first(&object);
        TComPtr<IUnknown> second = QueryInterfaceOf<IUnknown>(*first);
        ASSERT_TRUE(second.Owns());
        EXPECT_EQ(object.References, 2u);
        TComPtr<IUnknown> third(std::move(first));
        EXPECT_EQ(object.References, 2u);
        EXPECT_FALSE(QueryInterfaceOf<IStream>(*third).Owns());
        EXPECT_EQ(object.References, 2u);
    }
    EXPECT_EQ(object.References, 0u);
}

TEST(WindowsComOwner, ABstrIsFreedWithItsOwner)
{
    const TBstr text(SysAllocString(L"Обработчик"));
    ASSERT_TRUE(text.Owns());
    EXPECT_EQ(SysStringLen(text.Get()), 10u);
}

// On a fresh thread: the apartment entered twice counts up, one of another model is
// refused, and once every membership has ended the thread may choose another model.
TEST(WindowsComApartment, AThreadLeavesTheApartmentAsItEnteredIt)
{
    bool outer = false;
    bool inner = false;
    bool otherModelWhileInside = true;
    bool otherModelAfter = false;
    std::thread([&] {
        {
            const TComApartment apartment;
            outer = apartment.Entered();
            {
                const TComApartment again;
                inner = again.Entered();
            }
            const TComApartment other(COINIT_MULTITHREADED);
            otherModelWhileInside = other.Entered();
        }
        const TComApartment other(COINIT_MULTITHREADED);
        otherModelAfter = other.Entered();
    }).join();
    EXPECT_TRUE(outer);
    EXPECT_TRUE(inner);
    EXPECT_FALSE(otherModelWhileInside);
    EXPECT_TRUE(otherModelAfter);
}

#else

TEST(WindowsHandleOwner, OnlyOnWindows)
{
    GTEST_SKIP() << "Windows handles";
}

#endif

} // namespace
} // namespace quarnel
