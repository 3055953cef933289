#include "picture/Flickerbox.h"

Flickerbox::Flickerbox(QWidget* parent) : QWidget(parent) {}

Flickerbox::~Flickerbox() = default;
