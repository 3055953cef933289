// Declared kind of a reflected property. The serializer writes every plain
// kind as text and converts text read back by this kind; Object properties
// hold a nested reflectable object. Enumerations are declared Int32, and a
// property holding an object with a default value (a BString) is Text.
#pragma once

enum class PropType { Text, Boolean, Int16, Int32, Variant, Object };
