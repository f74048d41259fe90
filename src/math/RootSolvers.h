#pragma once

// Real roots of x^3 + a x^2 + b x + c = 0 by Cardano's method in double
// precision. Returns 1 (x0 set) or 3 (x0, x1, x2 set, repeated roots repeated).
int SolveCubic(double a, double b, double c, double& x0, double& x1, double& x2);

// Real roots of a x^2 + b x + c = 0. Returns 0, 1 (x0 set) or 2 (x0 and x1 set).
int SolveQuadratic(float a, float b, float c, float& x0, float& x1);
