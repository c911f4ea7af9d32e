// The glyph of a tag's `icon` name; unknown names get the document glyph.
import { Braces, Code2, Database, FileText, Image, Link, Lock, ShieldAlert, Terminal, type LucideProps } from 'lucide-react';
import type { ComponentType } from 'react';

const GLYPHS: Record<string, ComponentType<LucideProps>> = {
  Code2,
  Lock,
  Database,
  Braces,
  Link,
  Terminal,
  FileText,
  ShieldAlert,
  Image,
};

export function TypeIcon({ icon, ...props }: { icon: string } & LucideProps) {
  const Glyph = GLYPHS[icon] ?? FileText;
  return <Glyph strokeWidth={2} {...props} />;
}
