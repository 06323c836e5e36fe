#include "platform/windows/png_icon.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <wincodec.h>

#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/windows/com_handler.hpp"
#include "platform/windows/win_error.hpp"

namespace corvane::win {
namespace {

// No icon is larger; the bound also caps what a damaged header could make us allocate.
constexpr UINT kLargestSide = 256;
constexpr UINT kBytesPerPixel = 4;

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// Monochrome, rows padded to 16 bits as CreateBitmap wants them; a set bit is a pixel the alpha
// makes fully transparent. Systems that draw with the alpha ignore it.
BitmapHandle make_mask(const unsigned char* bgra, UINT width, UINT height) {
  const UINT stride = (width + 15) / 16 * 2;
  std::vector<unsigned char> bits(static_cast<std::size_t>(stride) * height, 0);
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      const unsigned char alpha =
          bgra[(static_cast<std::size_t>(y) * width + x) * kBytesPerPixel + 3];
      if (alpha == 0) bits[y * stride + x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
    }
  }
  return BitmapHandle(
      CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, bits.data()));
}

}  // namespace

std::expected<IconHandle, std::string> decode_png_icon(std::span<const unsigned char> png) {
  if (png.empty()) return std::unexpected("the image is empty");
  if (png.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected("the image is too large");
  }

  // WIC is a COM component. The UI thread has its apartment already; a thread without one (a
  // test, a tool) gets one for the length of the call. Declared first so that every COM object
  // below is released before the apartment goes.
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE: the thread lives in the multithreaded apartment, where WIC works too.
  if (FAILED(apartment.result()) && apartment.result() != RPC_E_CHANGED_MODE) {
    return std::unexpected(hresult_error("COM cannot be initialised", apartment.result()));
  }
  ComRef<IWICImagingFactory> factory;
  HRESULT result =
      CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                       IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
  if (FAILED(result)) {
    return std::unexpected(hresult_error("the imaging component is unavailable", result));
  }

  ComRef<IWICStream> stream;
  result = factory->CreateStream(stream.put());
  // The stream only reads from the bytes; the signature merely lacks const.
  if (SUCCEEDED(result)) {
    result =
        stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()));
  }
  if (FAILED(result)) return std::unexpected(hresult_error("the image cannot be read", result));

  // The PNG decoder by name, not by sniffing: other formats WIC knows are refused as well.
  ComRef<IWICBitmapDecoder> decoder;
  result = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put());
  if (FAILED(result)) return std::unexpected(hresult_error("no PNG decoder is available", result));
  result = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
  if (FAILED(result)) return std::unexpected(hresult_error("not a PNG image", result));

  ComRef<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, frame.put());
  if (FAILED(result)) {
    return std::unexpected(hresult_error("the PNG image holds no picture", result));
  }
  UINT width = 0;
  UINT height = 0;
  result = frame->GetSize(&width, &height);
  if (FAILED(result)) return std::unexpected(hresult_error("the PNG image has no size", result));
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) {
    return std::unexpected("the PNG image is " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels; an icon is 1 to 256 a side");
  }

  // Straight (not premultiplied) alpha, as icons keep it.
  ComRef<IWICFormatConverter> converter;
  result = factory->CreateFormatConverter(converter.put());
  if (SUCCEEDED(result)) {
    result =
        converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                              nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }
  if (FAILED(result)) {
    return std::unexpected(hresult_error("the PNG image cannot be converted", result));
  }

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  // Negative: top-down rows, the order WIC writes them in.
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  BitmapHandle color(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || bits == nullptr) {
    return std::unexpected("no bitmap for the image (error " + std::to_string(GetLastError()) +
                           ")");
  }
  const UINT stride = width * kBytesPerPixel;
  result = converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits));
  if (FAILED(result)) {
    return std::unexpected(hresult_error("the PNG image data is damaged", result));
  }

  BitmapHandle mask = make_mask(static_cast<const unsigned char*>(bits), width, height);
  if (!mask) {
    return std::unexpected("no mask for the image (error " + std::to_string(GetLastError()) + ")");
  }
  ICONINFO icon_info{};
  icon_info.fIcon = TRUE;
  icon_info.hbmMask = mask.get();
  icon_info.hbmColor = color.get();
  // The icon keeps copies of both bitmaps; ours go at the end of the scope.
  IconHandle icon(CreateIconIndirect(&icon_info));
  if (!icon) {
    return std::unexpected("the icon cannot be created (error " + std::to_string(GetLastError()) +
                           ")");
  }
  return icon;
}

}  // namespace corvane::win
