/*
 * Keeps a surface's friction and bounciness from going below zero or above a large bound: the
 * setters clamp values as they come in, and CheckConsistency clamps fields filled directly.
 */
#include "physics2d/SurfaceMaterial2D.h"

GANNET_DEFINE_TRANSFER_ENTRIES(SurfaceMaterial2D)

void SurfaceMaterial2D::Reset()
{
    Super::Reset();
    friction = kDefaultFriction2D;
    bounciness = 0.0f;
}

void SurfaceMaterial2D::CheckConsistency()
{
    Super::CheckConsistency();
    friction = Clamp2D(friction, 0.0f, kLargeValue2D);
    bounciness = Clamp2D(bounciness, 0.0f, kLargeValue2D);
}

void SurfaceMaterial2D::SetFriction(float value)
{
    friction = Clamp2D(value, 0.0f, kLargeValue2D);
}

void SurfaceMaterial2D::SetBounciness(float value)
{
    bounciness = Clamp2D(value, 0.0f, kLargeValue2D);
}
