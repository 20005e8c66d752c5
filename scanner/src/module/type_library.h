// The type library "DRIVERLib" 1.0, kept as compiled-in description tables:
// there is no type-library compiler on this platform. The tables describe the
// coclass, the twelve described interfaces with their methods in slot order,
// the records with their field offsets and the URS_STATE enumeration.
#pragma once
#include "platform/com.h"

#include <cstdint>
#include <span>

struct TypeLibMethod {
  const char* name;
  const char* parameters;  // IDL text: "[in] unsigned long hSession, ..."
};

struct TypeLibInterface {
  const char* name;
  IID iid;
  const char* base;  // "IUnknown" or the interface it continues
  std::span<const TypeLibMethod> methods;  // its own, after those of its base
};

struct TypeLibField {
  const char* name;
  const char* type;  // IDL type of one element
  uint32_t offset;
  uint32_t count;  // array length; 1 for a plain field
};

struct TypeLibRecord {
  const char* name;
  uint32_t size;
  std::span<const TypeLibField> fields;
};

struct TypeLibEnumValue {
  const char* name;
  int32_t value;
};

struct TypeLibrary {
  const char* name;
  GUID libid;
  const char* doc_string;
  uint16_t major_version;
  uint16_t minor_version;
  const char* coclass_name;
  CLSID coclass_clsid;
  const char* coclass_doc_string;
  std::span<const TypeLibInterface> interfaces;
  std::span<const TypeLibRecord> records;
  const char* enum_name;
  std::span<const TypeLibEnumValue> enum_values;
};

// The "TYPELIB" resource 1.
const TypeLibrary& DriverTypeLibrary();
