// The engine's managed assembly: the classes every project's scripts are
// built against. Native code reads the wrapper layout directly.
using System;

namespace GannetCore
{
    // The managed side of an engine object. The native object's address is the
    // first instance field, right after the object header.
    public class Object
    {
        internal IntPtr m_CachedPtr;

        public override bool Equals(object other)
        {
            return ReferenceEquals(this, other);
        }

        public override int GetHashCode()
        {
            return m_CachedPtr.GetHashCode();
        }
    }

    // What native methods raise for engine failures.
    public class GannetException : Exception
    {
        public GannetException() { }
        public GannetException(string message) : base(message) { }
    }
}
