#include "platform/win32/png_rgba_win.hpp"

#include <windows.h>

#include <wincodec.h>

#include <limits>

#include "platform/win32/com_ptr.hpp"
#include "platform/win32/wide.hpp"

namespace qmk::win {
namespace {

Error failed(const char* what, HRESULT hr) {
    return Error{std::string(what) + " 失败：" + error_text(static_cast<unsigned long>(hr))};
}

} // namespace

Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png) {
    if (png.empty() || png.size() > std::numeric_limits<DWORD>::max()) {
        return Error{"PNG 数据为空或过大"};
    }
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, factory.put_void());
    if (FAILED(hr)) {
        return failed("CoCreateInstance(WICImagingFactory)", hr);
    }
    ComPtr<IWICStream> stream;
    if (FAILED(hr = factory->CreateStream(stream.put()))) {
        return failed("CreateStream", hr);
    }
    // The stream reads the caller's bytes in place; they outlive every use below.
    if (FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()),
                                                 static_cast<DWORD>(png.size())))) {
        return failed("InitializeFromMemory", hr);
    }
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(hr = factory->CreateDecoderFromStream(stream.get(), &GUID_ContainerFormatPng,
                                                     WICDecodeMetadataCacheOnDemand,
                                                     decoder.put()))) {
        return failed("CreateDecoderFromStream", hr);
    }
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(hr = decoder->GetFrame(0, frame.put()))) {
        return failed("GetFrame", hr);
    }
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(hr = factory->CreateFormatConverter(converter.put()))) {
        return failed("CreateFormatConverter", hr);
    }
    if (FAILED(hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA,
                                          WICBitmapDitherTypeNone, nullptr, 0.0,
                                          WICBitmapPaletteTypeCustom))) {
        return failed("IWICFormatConverter::Initialize", hr);
    }
    UINT w = 0;
    UINT h = 0;
    if (FAILED(hr = converter->GetSize(&w, &h))) {
        return failed("GetSize", hr);
    }
    if (w == 0 || h == 0 || w > 16384 || h > 16384) {
        return Error{"PNG 尺寸无效"};
    }
    RgbaImage out;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.rgba.resize(static_cast<size_t>(w) * h * 4);
    if (FAILED(hr = converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(out.rgba.size()),
                                          out.rgba.data()))) {
        return failed("CopyPixels", hr);
    }
    return out;
}

} // namespace qmk::win
