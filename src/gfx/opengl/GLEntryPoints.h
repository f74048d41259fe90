// The GL functions the OpenGL device calls, in table order:
//   GL_FUNCTION(result, name, parameters, arguments, desktop, embedded, optional)
// desktop and embedded give the version (major x 10 + minor) from which the
// name is core in desktop GL and in OpenGL ES, 0 for never. A core name counts
// only on a context of at least that version, since the window system hands
// out a dispatch stub for every name. A function that is core at a context
// level is required there, unless marked optional (the device then tests it).
// No include guard: the includer defines GL_FUNCTION.

// Blend and masks.
GL_FUNCTION(void, glBlendEquation, (GLenum mode), (mode), 14, 20, 0)
GL_FUNCTION(void, glBlendEquationSeparate, (GLenum rgb, GLenum alpha), (rgb, alpha), 20, 20, 0)
GL_FUNCTION(void, glBlendFuncSeparate, (GLenum sr, GLenum dr, GLenum sa, GLenum da), (sr, dr, sa, da), 14, 20,
            0)
GL_FUNCTION(void, glBlendEquationi, (GLuint buffer, GLenum mode), (buffer, mode), 40, 32, 0)
GL_FUNCTION(void, glBlendEquationSeparatei, (GLuint buffer, GLenum rgb, GLenum alpha), (buffer, rgb, alpha),
            40, 32, 0)
GL_FUNCTION(void, glBlendFuncSeparatei, (GLuint buffer, GLenum sr, GLenum dr, GLenum sa, GLenum da),
            (buffer, sr, dr, sa, da), 40, 32, 0)
GL_FUNCTION(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a), 10, 20, 0)
GL_FUNCTION(void, glColorMaski, (GLuint buffer, GLboolean r, GLboolean g, GLboolean b, GLboolean a),
            (buffer, r, g, b, a), 30, 32, 0)
GL_FUNCTION(void, glDepthFunc, (GLenum func), (func), 10, 20, 0)
GL_FUNCTION(void, glDepthMask, (GLboolean flag), (flag), 10, 20, 0)
GL_FUNCTION(void, glStencilFuncSeparate, (GLenum face, GLenum func, GLint ref, GLuint mask),
            (face, func, ref, mask), 20, 20, 0)
GL_FUNCTION(void, glStencilOpSeparate, (GLenum face, GLenum sf, GLenum df, GLenum dp), (face, sf, df, dp), 20,
            20, 0)
GL_FUNCTION(void, glStencilMask, (GLuint mask), (mask), 10, 20, 0)
GL_FUNCTION(void, glCullFace, (GLenum mode), (mode), 10, 20, 0)
GL_FUNCTION(void, glFrontFace, (GLenum mode), (mode), 10, 20, 0)
GL_FUNCTION(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units), 11, 20, 0)
GL_FUNCTION(void, glPolygonMode, (GLenum face, GLenum mode), (face, mode), 10, 0, 0)
GL_FUNCTION(void, glEnable, (GLenum cap), (cap), 10, 20, 0)
GL_FUNCTION(void, glDisable, (GLenum cap), (cap), 10, 20, 0)
GL_FUNCTION(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h), 10, 20, 0)
GL_FUNCTION(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h), 10, 20, 0)
GL_FUNCTION(void, glPixelStorei, (GLenum name, GLint value), (name, value), 10, 20, 0)

// Clears and submission.
GL_FUNCTION(void, glClear, (GLbitfield mask), (mask), 10, 20, 0)
GL_FUNCTION(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a), 10, 20, 0)
GL_FUNCTION(void, glClearDepthf, (GLfloat depth), (depth), 41, 20, 0)
GL_FUNCTION(void, glClearDepth, (GLdouble depth), (depth), 10, 0, 0)
GL_FUNCTION(void, glClearStencil, (GLint s), (s), 10, 20, 0)
GL_FUNCTION(void, glFlush, (), (), 10, 20, 0)
GL_FUNCTION(void, glFinish, (), (), 10, 20, 0)
GL_FUNCTION(GLenum, glGetError, (), (), 10, 20, 0)
GL_FUNCTION(void, glGetIntegerv, (GLenum name, GLint* data), (name, data), 10, 20, 0)
GL_FUNCTION(void, glGetFloatv, (GLenum name, GLfloat* data), (name, data), 10, 20, 0)
GL_FUNCTION(const GLubyte*, glGetString, (GLenum name), (name), 10, 20, 0)
GL_FUNCTION(const GLubyte*, glGetStringi, (GLenum name, GLuint index), (name, index), 30, 30, 0)
GL_FUNCTION(void, glGetInternalformativ,
            (GLenum target, GLenum format, GLenum name, GLsizei count, GLint* params),
            (target, format, name, count, params), 42, 30, 0)

// Textures and samplers.
GL_FUNCTION(void, glGenTextures, (GLsizei n, GLuint* names), (n, names), 11, 20, 0)
GL_FUNCTION(void, glDeleteTextures, (GLsizei n, const GLuint* names), (n, names), 11, 20, 0)
GL_FUNCTION(void, glActiveTexture, (GLenum unit), (unit), 13, 20, 0)
GL_FUNCTION(void, glBindTexture, (GLenum target, GLuint name), (target, name), 11, 20, 0)
GL_FUNCTION(void, glTexImage2D,
            (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
             GLenum type, const void* data),
            (target, level, internal, w, h, border, format, type, data), 10, 20, 0)
GL_FUNCTION(void, glTexSubImage2D,
            (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
             const void* data),
            (target, level, x, y, w, h, format, type, data), 11, 20, 0)
GL_FUNCTION(void, glTexImage3D,
            (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLsizei d, GLint border,
             GLenum format, GLenum type, const void* data),
            (target, level, internal, w, h, d, border, format, type, data), 12, 30, 0)
GL_FUNCTION(void, glTexSubImage3D,
            (GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d,
             GLenum format, GLenum type, const void* data),
            (target, level, x, y, z, w, h, d, format, type, data), 12, 30, 0)
GL_FUNCTION(void, glCompressedTexImage2D,
            (GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLint border, GLsizei size,
             const void* data),
            (target, level, internal, w, h, border, size, data), 13, 20, 0)
GL_FUNCTION(void, glCompressedTexSubImage2D,
            (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLsizei size,
             const void* data),
            (target, level, x, y, w, h, format, size, data), 13, 20, 0)
GL_FUNCTION(void, glCompressedTexImage3D,
            (GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLsizei d, GLint border,
             GLsizei size, const void* data),
            (target, level, internal, w, h, d, border, size, data), 13, 30, 0)
GL_FUNCTION(void, glCompressedTexSubImage3D,
            (GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d,
             GLenum format, GLsizei size, const void* data),
            (target, level, x, y, z, w, h, d, format, size, data), 13, 30, 0)
GL_FUNCTION(void, glTexStorage2D, (GLenum target, GLsizei levels, GLenum internal, GLsizei w, GLsizei h),
            (target, levels, internal, w, h), 42, 30, 0)
GL_FUNCTION(void, glTexStorage3D,
            (GLenum target, GLsizei levels, GLenum internal, GLsizei w, GLsizei h, GLsizei d),
            (target, levels, internal, w, h, d), 42, 30, 0)
GL_FUNCTION(void, glTexParameteri, (GLenum target, GLenum name, GLint value), (target, name, value), 10, 20,
            0)
GL_FUNCTION(void, glTexParameterf, (GLenum target, GLenum name, GLfloat value), (target, name, value), 10, 20,
            0)
GL_FUNCTION(void, glGetTexParameteriv, (GLenum target, GLenum name, GLint* value), (target, name, value), 10,
            20, 0)
GL_FUNCTION(void, glGenerateMipmap, (GLenum target), (target), 30, 20, 0)
GL_FUNCTION(void, glCopyTexSubImage2D,
            (GLenum target, GLint level, GLint dx, GLint dy, GLint x, GLint y, GLsizei w, GLsizei h),
            (target, level, dx, dy, x, y, w, h), 11, 20, 0)
GL_FUNCTION(void, glCopyImageSubData,
            (GLuint src, GLenum srcTarget, GLint srcLevel, GLint sx, GLint sy, GLint sz, GLuint dst,
             GLenum dstTarget, GLint dstLevel, GLint dx, GLint dy, GLint dz, GLsizei w, GLsizei h, GLsizei d),
            (src, srcTarget, srcLevel, sx, sy, sz, dst, dstTarget, dstLevel, dx, dy, dz, w, h, d), 43, 32, 1)
GL_FUNCTION(void, glTexPageCommitment,
            (GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d,
             GLboolean commit),
            (target, level, x, y, z, w, h, d, commit), 0, 0, 1)
GL_FUNCTION(void, glGenSamplers, (GLsizei n, GLuint* names), (n, names), 33, 30, 0)
GL_FUNCTION(void, glSamplerParameterf, (GLuint sampler, GLenum name, GLfloat value), (sampler, name, value),
            33, 30, 0)
GL_FUNCTION(void, glDeleteSamplers, (GLsizei n, const GLuint* names), (n, names), 33, 30, 0)
GL_FUNCTION(void, glBindSampler, (GLuint unit, GLuint sampler), (unit, sampler), 33, 30, 0)
GL_FUNCTION(void, glSamplerParameteri, (GLuint sampler, GLenum name, GLint value), (sampler, name, value), 33,
            30, 0)
GL_FUNCTION(void, glBindImageTexture,
            (GLuint unit, GLuint texture, GLint level, GLboolean layered, GLint layer, GLenum access,
             GLenum format),
            (unit, texture, level, layered, layer, access, format), 42, 31, 0)

// Buffers and vertex input.
GL_FUNCTION(void, glGenBuffers, (GLsizei n, GLuint* names), (n, names), 15, 20, 0)
GL_FUNCTION(void, glDeleteBuffers, (GLsizei n, const GLuint* names), (n, names), 15, 20, 0)
GL_FUNCTION(void, glBindBuffer, (GLenum target, GLuint buffer), (target, buffer), 15, 20, 0)
GL_FUNCTION(void, glBindBufferBase, (GLenum target, GLuint index, GLuint buffer), (target, index, buffer), 30,
            30, 0)
GL_FUNCTION(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),
            (target, size, data, usage), 15, 20, 0)
GL_FUNCTION(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data),
            (target, offset, size, data), 15, 20, 0)
GL_FUNCTION(void*, glMapBufferRange, (GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access),
            (target, offset, length, access), 30, 30, 0)
GL_FUNCTION(void, glFlushMappedBufferRange, (GLenum target, GLintptr offset, GLsizeiptr length),
            (target, offset, length), 30, 30, 0)
GL_FUNCTION(GLboolean, glUnmapBuffer, (GLenum target), (target), 15, 30, 0)
GL_FUNCTION(void, glCopyBufferSubData,
            (GLenum readTarget, GLenum writeTarget, GLintptr readOffset, GLintptr writeOffset,
             GLsizeiptr size),
            (readTarget, writeTarget, readOffset, writeOffset, size), 31, 30, 0)
GL_FUNCTION(void, glGenVertexArrays, (GLsizei n, GLuint* names), (n, names), 30, 30, 0)
GL_FUNCTION(void, glDeleteVertexArrays, (GLsizei n, const GLuint* names), (n, names), 30, 30, 0)
GL_FUNCTION(void, glBindVertexArray, (GLuint name), (name), 30, 30, 0)
GL_FUNCTION(GLboolean, glIsVertexArray, (GLuint name), (name), 30, 30, 0)
GL_FUNCTION(void, glVertexAttribPointer,
            (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* offset),
            (index, size, type, normalized, stride, offset), 20, 20, 0)
GL_FUNCTION(void, glVertexAttribIPointer,
            (GLuint index, GLint size, GLenum type, GLsizei stride, const void* offset),
            (index, size, type, stride, offset), 30, 30, 0)
GL_FUNCTION(void, glEnableVertexAttribArray, (GLuint index), (index), 20, 20, 0)
GL_FUNCTION(void, glDisableVertexAttribArray, (GLuint index), (index), 20, 20, 0)
GL_FUNCTION(GLsync, glFenceSync, (GLenum condition, GLbitfield flags), (condition, flags), 32, 30, 0)
GL_FUNCTION(GLenum, glClientWaitSync, (GLsync sync, GLbitfield flags, GLuint64 timeout),
            (sync, flags, timeout), 32, 30, 0)
GL_FUNCTION(void, glDeleteSync, (GLsync sync), (sync), 32, 30, 0)
GL_FUNCTION(void, glMemoryBarrier, (GLbitfield barriers), (barriers), 42, 31, 0)

// Drawing.
GL_FUNCTION(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count), 11, 20, 0)
GL_FUNCTION(void, glDrawArraysInstanced, (GLenum mode, GLint first, GLsizei count, GLsizei instances),
            (mode, first, count, instances), 31, 30, 0)
GL_FUNCTION(void, glDrawArraysIndirect, (GLenum mode, const void* offset), (mode, offset), 40, 31, 0)
GL_FUNCTION(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* offset),
            (mode, count, type, offset), 11, 20, 0)
GL_FUNCTION(void, glDrawElementsInstanced,
            (GLenum mode, GLsizei count, GLenum type, const void* offset, GLsizei instances),
            (mode, count, type, offset, instances), 31, 30, 0)
GL_FUNCTION(void, glDrawElementsIndirect, (GLenum mode, GLenum type, const void* offset),
            (mode, type, offset), 40, 31, 0)
GL_FUNCTION(void, glDrawElementsBaseVertex,
            (GLenum mode, GLsizei count, GLenum type, const void* offset, GLint base),
            (mode, count, type, offset, base), 32, 32, 0)
GL_FUNCTION(void, glDrawElementsInstancedBaseVertex,
            (GLenum mode, GLsizei count, GLenum type, const void* offset, GLsizei instances, GLint base),
            (mode, count, type, offset, instances, base), 32, 32, 0)
GL_FUNCTION(void, glPatchParameteri, (GLenum name, GLint value), (name, value), 40, 32, 0)
GL_FUNCTION(void, glDispatchCompute, (GLuint x, GLuint y, GLuint z), (x, y, z), 43, 31, 0)
GL_FUNCTION(void, glDispatchComputeIndirect, (GLintptr offset), (offset), 43, 31, 0)
GL_FUNCTION(void, glBeginTransformFeedback, (GLenum mode), (mode), 30, 30, 0)
GL_FUNCTION(void, glEndTransformFeedback, (), (), 30, 30, 0)

// Framebuffers.
GL_FUNCTION(void, glGenFramebuffers, (GLsizei n, GLuint* names), (n, names), 30, 20, 0)
GL_FUNCTION(void, glBindFramebuffer, (GLenum target, GLuint name), (target, name), 30, 20, 0)
GL_FUNCTION(void, glDeleteFramebuffers, (GLsizei n, const GLuint* names), (n, names), 30, 20, 0)
GL_FUNCTION(GLenum, glCheckFramebufferStatus, (GLenum target), (target), 30, 20, 0)
GL_FUNCTION(void, glGetFramebufferAttachmentParameteriv,
            (GLenum target, GLenum attachment, GLenum name, GLint* value), (target, attachment, name, value),
            30, 20, 0)
GL_FUNCTION(void, glFramebufferTexture2D,
            (GLenum target, GLenum attachment, GLenum textureTarget, GLuint texture, GLint level),
            (target, attachment, textureTarget, texture, level), 30, 20, 0)
GL_FUNCTION(void, glFramebufferTextureLayer,
            (GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer),
            (target, attachment, texture, level, layer), 30, 30, 0)
GL_FUNCTION(void, glFramebufferTexture, (GLenum target, GLenum attachment, GLuint texture, GLint level),
            (target, attachment, texture, level), 32, 32, 0)
GL_FUNCTION(void, glFramebufferRenderbuffer,
            (GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint renderbuffer),
            (target, attachment, renderbufferTarget, renderbuffer), 30, 20, 0)
GL_FUNCTION(void, glFramebufferTexture2DMultisample,
            (GLenum target, GLenum attachment, GLenum textureTarget, GLuint texture, GLint level,
             GLsizei samples),
            (target, attachment, textureTarget, texture, level, samples), 0, 0, 1)
GL_FUNCTION(void, glGenRenderbuffers, (GLsizei n, GLuint* names), (n, names), 30, 20, 0)
GL_FUNCTION(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* names), (n, names), 30, 20, 0)
GL_FUNCTION(void, glBindRenderbuffer, (GLenum target, GLuint name), (target, name), 30, 20, 0)
GL_FUNCTION(void, glRenderbufferStorage, (GLenum target, GLenum internal, GLsizei w, GLsizei h),
            (target, internal, w, h), 30, 20, 0)
GL_FUNCTION(void, glRenderbufferStorageMultisample,
            (GLenum target, GLsizei samples, GLenum internal, GLsizei w, GLsizei h),
            (target, samples, internal, w, h), 30, 30, 0)
GL_FUNCTION(void, glBlitFramebuffer,
            (GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,
             GLbitfield mask, GLenum filter),
            (sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter), 30, 30, 0)
GL_FUNCTION(void, glReadBuffer, (GLenum mode), (mode), 10, 30, 0)
GL_FUNCTION(void, glDrawBuffer, (GLenum mode), (mode), 10, 0, 0)
GL_FUNCTION(void, glDrawBuffers, (GLsizei n, const GLenum* buffers), (n, buffers), 20, 30, 0)
GL_FUNCTION(void, glInvalidateFramebuffer, (GLenum target, GLsizei n, const GLenum* attachments),
            (target, n, attachments), 43, 30, 0)
GL_FUNCTION(void, glReadPixels,
            (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels),
            (x, y, w, h, format, type, pixels), 10, 20, 0)

// Shaders and programs.
GL_FUNCTION(GLuint, glCreateShader, (GLenum type), (type), 20, 20, 0)
GL_FUNCTION(void, glShaderSource,
            (GLuint shader, GLsizei count, const GLchar* const* text, const GLint* lengths),
            (shader, count, text, lengths), 20, 20, 0)
GL_FUNCTION(void, glCompileShader, (GLuint shader), (shader), 20, 20, 0)
GL_FUNCTION(void, glDeleteShader, (GLuint shader), (shader), 20, 20, 0)
GL_FUNCTION(void, glGetShaderiv, (GLuint shader, GLenum name, GLint* value), (shader, name, value), 20, 20, 0)
GL_FUNCTION(void, glGetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei* length, GLchar* log),
            (shader, size, length, log), 20, 20, 0)
GL_FUNCTION(void, glGetShaderSource, (GLuint shader, GLsizei size, GLsizei* length, GLchar* source),
            (shader, size, length, source), 20, 20, 0)
GL_FUNCTION(void, glGetShaderPrecisionFormat, (GLenum type, GLenum precision, GLint* range, GLint* bits),
            (type, precision, range, bits), 41, 20, 0)
GL_FUNCTION(GLuint, glCreateProgram, (), (), 20, 20, 0)
GL_FUNCTION(void, glDeleteProgram, (GLuint program), (program), 20, 20, 0)
GL_FUNCTION(void, glAttachShader, (GLuint program, GLuint shader), (program, shader), 20, 20, 0)
GL_FUNCTION(void, glLinkProgram, (GLuint program), (program), 20, 20, 0)
GL_FUNCTION(void, glUseProgram, (GLuint program), (program), 20, 20, 0)
GL_FUNCTION(void, glGetProgramiv, (GLuint program, GLenum name, GLint* value), (program, name, value), 20, 20,
            0)
GL_FUNCTION(void, glGetProgramInfoLog, (GLuint program, GLsizei size, GLsizei* length, GLchar* log),
            (program, size, length, log), 20, 20, 0)
GL_FUNCTION(void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar* name),
            (program, index, name), 20, 20, 0)
GL_FUNCTION(GLint, glGetUniformLocation, (GLuint program, const GLchar* name), (program, name), 20, 20, 0)
GL_FUNCTION(void, glGetActiveUniform,
            (GLuint program, GLuint index, GLsizei size, GLsizei* length, GLint* count, GLenum* type,
             GLchar* name),
            (program, index, size, length, count, type, name), 20, 20, 0)
GL_FUNCTION(void, glGetUniformiv, (GLuint program, GLint location, GLint* value), (program, location, value),
            20, 20, 0)
GL_FUNCTION(void, glUniform1i, (GLint location, GLint value), (location, value), 20, 20, 0)
GL_FUNCTION(void, glUniform1iv, (GLint location, GLsizei count, const GLint* v), (location, count, v), 20, 20,
            0)
GL_FUNCTION(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* v), (location, count, v), 20,
            20, 0)
GL_FUNCTION(void, glUniform2fv, (GLint location, GLsizei count, const GLfloat* v), (location, count, v), 20,
            20, 0)
GL_FUNCTION(void, glUniform3fv, (GLint location, GLsizei count, const GLfloat* v), (location, count, v), 20,
            20, 0)
GL_FUNCTION(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* v), (location, count, v), 20,
            20, 0)
GL_FUNCTION(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),
            (location, count, transpose, v), 20, 20, 0)
GL_FUNCTION(void, glUniform2iv, (GLint location, GLsizei count, const GLint* v), (location, count, v), 20, 20,
            0)
GL_FUNCTION(void, glUniform3iv, (GLint location, GLsizei count, const GLint* v), (location, count, v), 20, 20,
            0)
GL_FUNCTION(void, glUniform4iv, (GLint location, GLsizei count, const GLint* v), (location, count, v), 20, 20,
            0)
GL_FUNCTION(void, glUniform1uiv, (GLint location, GLsizei count, const GLuint* v), (location, count, v), 30,
            30, 0)
GL_FUNCTION(void, glUniform2uiv, (GLint location, GLsizei count, const GLuint* v), (location, count, v), 30,
            30, 0)
GL_FUNCTION(void, glUniform3uiv, (GLint location, GLsizei count, const GLuint* v), (location, count, v), 30,
            30, 0)
GL_FUNCTION(void, glUniform4uiv, (GLint location, GLsizei count, const GLuint* v), (location, count, v), 30,
            30, 0)
GL_FUNCTION(void, glUniformMatrix2fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),
            (location, count, transpose, v), 20, 20, 0)
GL_FUNCTION(void, glUniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),
            (location, count, transpose, v), 20, 20, 0)
GL_FUNCTION(void, glUniformMatrix2x3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),
            (location, count, transpose, v), 21, 30, 0)
GL_FUNCTION(void, glUniformMatrix3x2fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),
            (location, count, transpose, v), 21, 30, 0)
GL_FUNCTION(void, glUniformMatrix2x4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),
            (location, count, transpose, v), 21, 30, 0)
GL_FUNCTION(void, glUniformMatrix4x2fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),
            (location, count, transpose, v), 21, 30, 0)
GL_FUNCTION(void, glUniformMatrix3x4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),
            (location, count, transpose, v), 21, 30, 0)
GL_FUNCTION(void, glUniformMatrix4x3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),
            (location, count, transpose, v), 21, 30, 0)
GL_FUNCTION(GLuint, glGetUniformBlockIndex, (GLuint program, const GLchar* name), (program, name), 31, 30, 0)
GL_FUNCTION(void, glUniformBlockBinding, (GLuint program, GLuint block, GLuint binding),
            (program, block, binding), 31, 30, 0)
GL_FUNCTION(void, glGetActiveUniformBlockiv, (GLuint program, GLuint block, GLenum name, GLint* value),
            (program, block, name, value), 31, 30, 0)
GL_FUNCTION(void, glGetActiveUniformBlockName,
            (GLuint program, GLuint block, GLsizei size, GLsizei* length, GLchar* name),
            (program, block, size, length, name), 31, 30, 0)
GL_FUNCTION(void, glGetActiveUniformsiv,
            (GLuint program, GLsizei count, const GLuint* indices, GLenum name, GLint* values),
            (program, count, indices, name, values), 31, 30, 0)
GL_FUNCTION(void, glGetProgramInterfaceiv, (GLuint program, GLenum interface, GLenum name, GLint* value),
            (program, interface, name, value), 43, 31, 0)
GL_FUNCTION(void, glGetProgramResourceiv,
            (GLuint program, GLenum interface, GLuint index, GLsizei count, const GLenum* props, GLsizei size,
             GLsizei* length, GLint* values),
            (program, interface, index, count, props, size, length, values), 43, 31, 0)
GL_FUNCTION(void, glGetProgramResourceName,
            (GLuint program, GLenum interface, GLuint index, GLsizei size, GLsizei* length, GLchar* name),
            (program, interface, index, size, length, name), 43, 31, 0)
GL_FUNCTION(GLuint, glGetProgramResourceIndex, (GLuint program, GLenum interface, const GLchar* name),
            (program, interface, name), 43, 31, 0)
GL_FUNCTION(void, glTransformFeedbackVaryings,
            (GLuint program, GLsizei count, const GLchar* const* names, GLenum mode),
            (program, count, names, mode), 30, 30, 0)
GL_FUNCTION(void, glProgramUniform1fv, (GLuint p, GLint l, GLsizei c, const GLfloat* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform2fv, (GLuint p, GLint l, GLsizei c, const GLfloat* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform3fv, (GLuint p, GLint l, GLsizei c, const GLfloat* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform4fv, (GLuint p, GLint l, GLsizei c, const GLfloat* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform1iv, (GLuint p, GLint l, GLsizei c, const GLint* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform2iv, (GLuint p, GLint l, GLsizei c, const GLint* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform3iv, (GLuint p, GLint l, GLsizei c, const GLint* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform4iv, (GLuint p, GLint l, GLsizei c, const GLint* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform1uiv, (GLuint p, GLint l, GLsizei c, const GLuint* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform2uiv, (GLuint p, GLint l, GLsizei c, const GLuint* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform3uiv, (GLuint p, GLint l, GLsizei c, const GLuint* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniform4uiv, (GLuint p, GLint l, GLsizei c, const GLuint* v), (p, l, c, v), 41, 31,
            0)
GL_FUNCTION(void, glProgramUniformMatrix2fv, (GLuint p, GLint l, GLsizei c, GLboolean t, const GLfloat* v),
            (p, l, c, t, v), 41, 31, 0)
GL_FUNCTION(void, glProgramUniformMatrix3fv, (GLuint p, GLint l, GLsizei c, GLboolean t, const GLfloat* v),
            (p, l, c, t, v), 41, 31, 0)
GL_FUNCTION(void, glProgramUniformMatrix4fv, (GLuint p, GLint l, GLsizei c, GLboolean t, const GLfloat* v),
            (p, l, c, t, v), 41, 31, 0)
GL_FUNCTION(void, glProgramUniformMatrix2x3fv, (GLuint p, GLint l, GLsizei c, GLboolean t, const GLfloat* v),
            (p, l, c, t, v), 41, 31, 0)
GL_FUNCTION(void, glProgramUniformMatrix3x2fv, (GLuint p, GLint l, GLsizei c, GLboolean t, const GLfloat* v),
            (p, l, c, t, v), 41, 31, 0)
GL_FUNCTION(void, glProgramUniformMatrix2x4fv, (GLuint p, GLint l, GLsizei c, GLboolean t, const GLfloat* v),
            (p, l, c, t, v), 41, 31, 0)
GL_FUNCTION(void, glProgramUniformMatrix4x2fv, (GLuint p, GLint l, GLsizei c, GLboolean t, const GLfloat* v),
            (p, l, c, t, v), 41, 31, 0)
GL_FUNCTION(void, glProgramUniformMatrix3x4fv, (GLuint p, GLint l, GLsizei c, GLboolean t, const GLfloat* v),
            (p, l, c, t, v), 41, 31, 0)
GL_FUNCTION(void, glProgramUniformMatrix4x3fv, (GLuint p, GLint l, GLsizei c, GLboolean t, const GLfloat* v),
            (p, l, c, t, v), 41, 31, 0)
GL_FUNCTION(void, glProgramParameteri, (GLuint program, GLenum name, GLint value), (program, name, value), 41,
            30, 0)
GL_FUNCTION(void, glGetProgramBinary,
            (GLuint program, GLsizei size, GLsizei* length, GLenum* format, void* binary),
            (program, size, length, format, binary), 41, 30, 0)
GL_FUNCTION(void, glProgramBinary, (GLuint program, GLenum format, const void* binary, GLsizei length),
            (program, format, binary, length), 41, 30, 0)

// Debug output, labels and markers (the device tests every one of them).
GL_FUNCTION(void, glDebugMessageControl,
            (GLenum source, GLenum type, GLenum severity, GLsizei count, const GLuint* ids,
             GLboolean enabled),
            (source, type, severity, count, ids, enabled), 43, 32, 1)
GL_FUNCTION(void, glDebugMessageCallback, (void* callback, const void* user), (callback, user), 43, 32, 1)
GL_FUNCTION(void, glDebugMessageInsert,
            (GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar* text),
            (source, type, id, severity, length, text), 43, 32, 1)
GL_FUNCTION(void, glObjectLabel, (GLenum kind, GLuint name, GLsizei length, const GLchar* label),
            (kind, name, length, label), 43, 32, 1)
GL_FUNCTION(void, glGetObjectLabel, (GLenum kind, GLuint name, GLsizei size, GLsizei* length, GLchar* label),
            (kind, name, size, length, label), 43, 32, 1)
GL_FUNCTION(void, glPushDebugGroup, (GLenum source, GLuint id, GLsizei length, const GLchar* text),
            (source, id, length, text), 43, 32, 1)
GL_FUNCTION(void, glPopDebugGroup, (), (), 43, 32, 1)
GL_FUNCTION(void, glLabelObjectEXT, (GLenum kind, GLuint name, GLsizei length, const GLchar* label),
            (kind, name, length, label), 0, 0, 1)
GL_FUNCTION(void, glGetObjectLabelEXT,
            (GLenum kind, GLuint name, GLsizei size, GLsizei* length, GLchar* label),
            (kind, name, size, length, label), 0, 0, 1)
GL_FUNCTION(void, glInsertEventMarkerEXT, (GLsizei length, const GLchar* marker), (length, marker), 0, 0, 1)
GL_FUNCTION(void, glPushGroupMarkerEXT, (GLsizei length, const GLchar* marker), (length, marker), 0, 0, 1)
GL_FUNCTION(void, glPopGroupMarkerEXT, (), (), 0, 0, 1)

// Query objects (timers).
GL_FUNCTION(void, glGenQueries, (GLsizei n, GLuint* names), (n, names), 15, 30, 1)
GL_FUNCTION(void, glDeleteQueries, (GLsizei n, const GLuint* names), (n, names), 15, 30, 1)
GL_FUNCTION(void, glBeginQuery, (GLenum target, GLuint name), (target, name), 15, 30, 1)
GL_FUNCTION(void, glEndQuery, (GLenum target), (target), 15, 30, 1)
GL_FUNCTION(void, glGetQueryObjectui64v, (GLuint name, GLenum what, GLuint64* value), (name, what, value), 33,
            0, 1)
