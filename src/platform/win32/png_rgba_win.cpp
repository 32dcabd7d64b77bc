#include "platform/win32/png_rgba_win.hpp"

#include <windows.h>

#include <wincodec.h>

#include <limits>

#include "platform/win32/com_ptr.hpp"
#include "platform/win32/error_text_win.hpp"

namespace qmk::win {

Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png) {
    if (png.empty() || png.size() > std::numeric_limits<DWORD>::max()) {
        return Error{"PNG 数据为空或过大"};
    }
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, factory.put_void());
    if (FAILED(hr)) {
        return call_failed("CoCreateInstance(WICImagingFactory)", hr);
    }
    ComPtr<IWICStream> stream;
    if (FAILED(hr = factory->CreateStream(stream.put()))) {
        return call_failed("CreateStream", hr);
    }
    // The stream reads the caller's bytes in place; they outlive every use below.
    if (FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()),
                                                 static_cast<DWORD>(png.size())))) {
        return call_failed("InitializeFromMemory", hr);
    }
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(hr = factory->CreateDecoderFromStream(stream.get(), &GUID_ContainerFormatPng,
                                                     WICDecodeMetadataCacheOnDemand,
                                                     decoder.put()))) {
        return call_failed("CreateDecoderFromStream", hr);
    }
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(hr = decoder->GetFrame(0, frame.put()))) {
        return call_failed("GetFrame", hr);
    }
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(hr = factory->CreateFormatConverter(converter.put()))) {
        return call_failed("CreateFormatConverter", hr);
    }
    if (FAILED(hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA,
                                          WICBitmapDitherTypeNone, nullptr, 0.0,
                                          WICBitmapPaletteTypeCustom))) {
        return call_failed("IWICFormatConverter::Initialize", hr);
    }
    UINT w = 0;
    UINT h = 0;
    if (FAILED(hr = converter->GetSize(&w, &h))) {
        return call_failed("GetSize", hr);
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
        return call_failed("CopyPixels", hr);
    }
    return out;
}

} // namespace qmk::win
