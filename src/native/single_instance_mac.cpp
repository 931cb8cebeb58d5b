#include "native/single_instance.h"

// The system brings the running copy forward when the program is opened again.
SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Start SingleInstance::claim()
{
    return Start::first;
}

QString SingleInstance::lockPath() const
{
    return {};
}

QString SingleInstance::serverPath() const
{
    return {};
}
