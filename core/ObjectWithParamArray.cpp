#include "core/ObjectWithParamArray.h"

ObjectWithParamArray::ObjectWithParamArray() = default;

ObjectWithParamArray::~ObjectWithParamArray() = default;

int ObjectWithParamArray::getNumParams() const
{
    return params.size();
}

ParameterValueObject* ObjectWithParamArray::getParamValueObject (int) const
{
    return nullptr;
}

void ObjectWithParamArray::addParameterGroup (int firstIndex, int lastIndex, const juce::String& name)
{
    groups.add ({ firstIndex, lastIndex, name });
}
